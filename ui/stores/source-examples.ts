// One-line commands that send a test line, {"msg":"hello"}, to a source.

import { DEFAULT_BIND_ADDRESS, type TabSourceConfig } from "./tab-record";

export interface SourceExample {
    bash: string;
    powershell: string;
}

const LINE = '{"msg":"hello"}';

export function sourceExample(source: TabSourceConfig): SourceExample {
    if (source.type === "file") {
        const path = source.file?.path.trim();
        return {
            bash: `echo '${LINE}' >> ${path || "/path/to/log.txt"}`,
            powershell: `Add-Content -Path "${path || "C:\\logs\\app.log"}" -Value '${LINE}'`,
        };
    }
    const port = source[source.type]?.port ?? 0;
    const host = "localhost";
    switch (source.type) {
        case "tcp":
            return {
                bash: `echo '${LINE}' | nc ${host} ${port}`,
                powershell: `$c = New-Object Net.Sockets.TcpClient('${host}', ${port}); $w = New-Object IO.StreamWriter($c.GetStream()); $w.WriteLine('${LINE}'); $w.Flush(); $c.Close()`,
            };
        case "udp":
            return {
                bash: `echo '${LINE}' | nc -u -w1 ${host} ${port}`,
                powershell: `$u = New-Object Net.Sockets.UdpClient; $b = [Text.Encoding]::UTF8.GetBytes('${LINE}'); $u.Send($b, $b.Length, '${host}', ${port}) | Out-Null; $u.Close()`,
            };
        case "http":
            return {
                bash: `curl -X POST http://${host}:${port}/ -d '${LINE}'`,
                powershell: `Invoke-RestMethod -Method Post -Uri http://${host}:${port}/ -Body '${LINE}'`,
            };
    }
}

export const PUBLIC_BIND_ADDRESS = "[::]";
export const BIND_ADDRESSES = [
    { value: DEFAULT_BIND_ADDRESS, label: "localhost" },
    { value: PUBLIC_BIND_ADDRESS, label: "public (IPv4+IPv6)" },
];
