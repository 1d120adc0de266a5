// The built-in catalogue of grok pattern names: what the suggestion popup and
// the pattern browser offer. The definitions are shown to the user only; the
// backend's grok library does the matching.

export interface GrokPatternInfo {
    name: string;
    description?: string;
    example?: string;
    /** The definition as text, for display. */
    pattern?: string;
    category: string;
}

/** Categories ranked for sorting; every other category ranks 99. */
export const CATEGORY_RANK: Readonly<Record<string, number>> = {
    "Log Levels": 1,
    Timestamps: 2,
    General: 3,
    Networking: 4,
    Numbers: 5,
    Identifiers: 6,
    "URIs & Paths": 7,
    "Date Components": 8,
    Syslog: 9,
    Multiline: 10,
    Java: 11,
    Imported: 12,
    Custom: 13,
};

export function categoryRank(category: string | undefined): number {
    return (category !== undefined && Object.hasOwn(CATEGORY_RANK, category) && CATEGORY_RANK[category]) || 99;
}

const entry = (category: string, name: string, description: string, example: string, pattern: string): GrokPatternInfo => ({
    name,
    description,
    example,
    pattern,
    category,
});

export const GROK_CATALOGUE: readonly GrokPatternInfo[] = [
    entry("General", "GREEDYDATA", "Match any characters (greedy)", "anything here 123!", String.raw`.*`),
    entry("General", "DATA", "Match any characters (non-greedy)", "some text", String.raw`.*?`),
    entry("General", "WORD", "A single word of letters, digits and underscores", "hello_world", String.raw`\b\w+\b`),
    entry("General", "NOTSPACE", "Any run of characters without white space", "abc-123/xyz", String.raw`\S+`),
    entry("General", "SPACE", "Zero or more white space characters", "   ", String.raw`\s*`),
    entry("General", "QUOTEDSTRING", "Text in double or single quotes", "\"quoted text\"", String.raw`"([^"\\]*(\\.[^"\\]*)*)"|\'([^\'\\]*(\\.[^\'\\]*)*)\'`),
    entry("General", "QS", "Alias for QUOTEDSTRING", "'single quoted'", String.raw`%{QUOTEDSTRING}`),
    entry("Log Levels", "LOGLEVEL", "Log level (INFO, WARN, ERROR, etc.)", "ERROR", String.raw`([A-a]lert|ALERT|[T|t]race|TRACE|[D|d]ebug|DEBUG|[N|n]otice|NOTICE|[I|i]nfo|INFO|[W|w]arn?(?:ing)?|WARN?(?:ING)?|[E|e]rr?(?:or)?|ERR?(?:OR)?|[C|c]rit?(?:ical)?|CRIT?(?:ICAL)?|[F|f]atal|FATAL|[S|s]evere|SEVERE|EMERG(?:ENCY)?|[Ee]merg(?:ency)?)`),
    entry("Timestamps", "TIMESTAMP_ISO8601", "ISO 8601 timestamp", "2024-01-15T10:30:00.123Z", String.raw`%{YEAR}-%{MONTHNUM}-%{MONTHDAY}[T ]%{HOUR}:?%{MINUTE}(?::?%{SECOND})?%{ISO8601_TIMEZONE}?`),
    entry("Timestamps", "DATESTAMP", "Date and time, US or EU date order", "01/15/2024 10:30:00", String.raw`%{DATE}[- ]%{TIME}`),
    entry("Timestamps", "SYSLOGTIMESTAMP", "Syslog timestamp", "Jan 15 10:30:00", String.raw`%{MONTH} +%{MONTHDAY} %{TIME}`),
    entry("Timestamps", "HTTPDATE", "HTTP/Apache log date format", "15/Jan/2024:10:30:00 +0000", String.raw`%{MONTHDAY}/%{MONTH}/%{YEAR}:%{TIME} %{INT}`),
    entry("Timestamps", "DATE", "Date in US or EU order", "01/15/2024", String.raw`%{DATE_US}|%{DATE_EU}`),
    entry("Timestamps", "DATE_US", "US date (month/day/year)", "01/15/2024", String.raw`%{MONTHNUM}[/-]%{MONTHDAY}[/-]%{YEAR}`),
    entry("Timestamps", "DATE_EU", "European date (day.month.year)", "15.01.2024", String.raw`%{MONTHDAY}[./-]%{MONTHNUM}[./-]%{YEAR}`),
    entry("Timestamps", "TIME", "Time of day (hours:minutes:seconds)", "10:30:00", String.raw`([^0-9]?)%{HOUR}:%{MINUTE}(?::%{SECOND})([^0-9]?)`),
    entry("Timestamps", "DATESTAMP_RFC822", "RFC 822 date", "Mon Jan 15 2024 10:30:00 UTC", String.raw`%{DAY} %{MONTH} %{MONTHDAY} %{YEAR} %{TIME} %{TZ}`),
    entry("Timestamps", "DATESTAMP_RFC2822", "RFC 2822 date", "Mon, 15 Jan 2024 10:30:00 +0000", String.raw`%{DAY}, %{MONTHDAY} %{MONTH} %{YEAR} %{TIME} %{ISO8601_TIMEZONE}`),
    entry("Timestamps", "DATESTAMP_EVENTLOG", "Windows event log format", "20240115103000", String.raw`%{YEAR}%{MONTHNUM2}%{MONTHDAY}%{HOUR}%{MINUTE}%{SECOND}`),
    entry("Timestamps", "DATESTAMP_OTHER", "Date as the date command prints it", "Mon Jan 15 10:30:00 UTC 2024", String.raw`%{DAY} %{MONTH} %{MONTHDAY} %{TIME} %{TZ} %{YEAR}`),
    entry("Date Components", "YEAR", "Year (two or four digits)", "2024", String.raw`(\d\d){1,2}`),
    entry("Date Components", "MONTH", "Month name, full or short", "Jan", String.raw`\b(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|Jun(?:e)?|Jul(?:y)?|Aug(?:ust)?|Sep(?:tember)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\b`),
    entry("Date Components", "MONTHNUM", "Month number (1-12)", "1", String.raw`(?:0?[1-9]|1[0-2])`),
    entry("Date Components", "MONTHNUM2", "Month number with two digits (01-12)", "01", String.raw`(?:0[1-9]|1[0-2])`),
    entry("Date Components", "MONTHDAY", "Day of the month (1-31)", "15", String.raw`(?:(?:0[1-9])|(?:[12][0-9])|(?:3[01])|[1-9])`),
    entry("Date Components", "DAY", "Day of the week, full or short", "Monday", String.raw`(?:Mon(?:day)?|Tue(?:sday)?|Wed(?:nesday)?|Thu(?:rsday)?|Fri(?:day)?|Sat(?:urday)?|Sun(?:day)?)`),
    entry("Date Components", "HOUR", "Hour (0-23)", "10", String.raw`(?:2[0123]|[01]?[0-9])`),
    entry("Date Components", "MINUTE", "Minute (00-59)", "30", String.raw`(?:[0-5][0-9])`),
    entry("Date Components", "SECOND", "Second, with optional fraction", "00.123", String.raw`(?:(?:[0-5][0-9]|60)(?:[:.,][0-9]+)?)`),
    entry("Date Components", "TZ", "Time zone abbreviation", "UTC", String.raw`(?:[PMCE][SD]T|UTC|GMT)`),
    entry("Date Components", "ISO8601_TIMEZONE", "ISO 8601 time zone offset", "+01:00", String.raw`(?:Z|[+-]%{HOUR}(?::?%{MINUTE}))`),
    entry("Numbers", "INT", "Integer (positive or negative)", "-42", String.raw`(?:[+-]?(?:[0-9]+))`),
    entry("Numbers", "NUMBER", "Decimal number", "3.14", String.raw`(?:%{BASE10NUM})`),
    entry("Numbers", "POSINT", "Positive integer", "42", String.raw`\b(?:[1-9][0-9]*)\b`),
    entry("Numbers", "NONNEGINT", "Non-negative integer", "0", String.raw`\b(?:[0-9]+)\b`),
    entry("Numbers", "BASE10NUM", "Base 10 number with optional fraction", "-12.5", String.raw`([+-]?(?:[0-9]+(?:\.[0-9]+)?)|\.[0-9]+)`),
    entry("Numbers", "BASE16NUM", "Hexadecimal number", "0x1F", String.raw`(0[xX]?[0-9a-fA-F]+)`),
    entry("Numbers", "BASE16FLOAT", "Hexadecimal floating-point number", "0x1.8", String.raw`\b(?<![0-9A-Fa-f.])(?:[+-]?(?:0x)?(?:(?:[0-9A-Fa-f]+(?:\.[0-9A-Fa-f]*)?)|(?:\.[0-9A-Fa-f]+)))\b`),
    entry("Networking", "IP", "IPv4 or IPv6 address", "192.168.1.1", String.raw`(?:%{IPV6}|%{IPV4})`),
    entry("Networking", "IPV4", "IPv4 address", "10.0.0.1", String.raw`(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)`),
    entry("Networking", "IPV6", "IPv6 address", "2001:db8::1", String.raw`((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:)))(%.+)?`),
    entry("Networking", "HOSTNAME", "Hostname or FQDN", "api.example.com", String.raw`\b(?:[0-9A-Za-z][0-9A-Za-z-]{0,62})(?:\.(?:[0-9A-Za-z][0-9A-Za-z-]{0,62}))*(\.?|\b)`),
    entry("Networking", "IPORHOST", "IP address or hostname", "db01.internal.example", String.raw`(?:%{HOSTNAME}|%{IP})`),
    entry("Networking", "HOSTPORT", "Host and port", "localhost:8080", String.raw`%{IPORHOST}:%{POSINT}`),
    entry("Networking", "MAC", "MAC address in any common notation", "00:1a:2b:3c:4d:5e", String.raw`(?:%{CISCOMAC}|%{WINDOWSMAC}|%{COMMONMAC})`),
    entry("Networking", "CISCOMAC", "MAC address, Cisco notation", "001a.2b3c.4d5e", String.raw`(?:(?:[A-Fa-f0-9]{4}\.){2}[A-Fa-f0-9]{4})`),
    entry("Networking", "WINDOWSMAC", "MAC address, Windows notation", "00-1A-2B-3C-4D-5E", String.raw`(?:(?:[A-Fa-f0-9]{2}-){5}[A-Fa-f0-9]{2})`),
    entry("Networking", "COMMONMAC", "MAC address, colon notation", "00:1a:2b:3c:4d:5e", String.raw`(?:(?:[A-Fa-f0-9]{2}:){5}[A-Fa-f0-9]{2})`),
    entry("URIs & Paths", "URI", "Full URI with protocol, host and path", "https://example.com/api/users?id=1", String.raw`%{URIPROTO}://(?:%{USER}(?::[^@]*)?@)?(?:%{URIHOST})?(?:%{URIPATHPARAM})?`),
    entry("URIs & Paths", "URIPROTO", "URI scheme", "https", String.raw`[A-Za-z]+(\+[A-Za-z+]+)?`),
    entry("URIs & Paths", "URIHOST", "URI host with optional port", "example.com:8443", String.raw`%{IPORHOST}(?::%{POSINT:port})?`),
    entry("URIs & Paths", "URIPATH", "URI path", "/api/v1/users", String.raw`(?:/[A-Za-z0-9$.+!*'(){},~:;=@#%_\-]*)+`),
    entry("URIs & Paths", "URIQUERY", "URI query string", "id=1&sort=name", String.raw`[A-Za-z0-9\-._~!$&'()*+,;=:@/?%]*`),
    entry("URIs & Paths", "URIPARAM", "URI query with leading question mark", "?id=1&sort=name", String.raw`\?[A-Za-z0-9$.+!*'|(){},~@#%&/=:;_?\-\[\]]*`),
    entry("URIs & Paths", "URIPATHPARAM", "URI path with optional query", "/search?q=logs", String.raw`%{URIPATH}(?:%{URIPARAM})?`),
    entry("URIs & Paths", "PATH", "Unix or Windows file path", "/var/log/app.log", String.raw`(?:%{UNIXPATH}|%{WINPATH})`),
    entry("URIs & Paths", "UNIXPATH", "Unix file path", "/home/alice/app.log", String.raw`(/[\w_%!$@:.,-]?/?)(\S+)?`),
    entry("URIs & Paths", "WINPATH", "Windows file path", "C:\\Logs\\app.log", String.raw`([A-Za-z]:|\\)(?:\\[^\\?*]*)+`),
    entry("URIs & Paths", "TTY", "Terminal device", "/dev/pts/0", String.raw`(?:/dev/(pts|tty([pq])?)(\w+)?/?(?:[0-9]+))`),
    entry("Identifiers", "UUID", "UUID (8-4-4-4-12 format)", "550e8400-e29b-41d4-a716-446655440000", String.raw`[A-Fa-f0-9]{8}-(?:[A-Fa-f0-9]{4}-){3}[A-Fa-f0-9]{12}`),
    entry("Identifiers", "URN", "Uniform resource name", "urn:isbn:0451450523", String.raw`urn:[0-9A-Za-z][0-9A-Za-z-]{0,31}:(?:%[0-9a-fA-F]{2}|[0-9A-Za-z()+,.:=@;$_!*'/?#-])+`),
    entry("Identifiers", "USERNAME", "User name of letters, digits, dots, dashes", "alice.smith", String.raw`[a-zA-Z0-9._-]+`),
    entry("Identifiers", "USER", "Alias for USERNAME", "bob", String.raw`%{USERNAME}`),
    entry("Identifiers", "EMAILADDRESS", "Email address", "alice@example.com", String.raw`%{EMAILLOCALPART}@%{HOSTNAME}`),
    entry("Identifiers", "EMAILLOCALPART", "Local part of an email address", "alice.smith", String.raw`[a-zA-Z][a-zA-Z0-9_.+-=:]+`),
    entry("Syslog", "SYSLOGBASE", "Syslog header: timestamp, host and program", "Jan 15 10:30:00 web01 sshd[1234]:", String.raw`%{SYSLOGTIMESTAMP:timestamp} (?:%{SYSLOGFACILITY} )?%{SYSLOGHOST:logsource} %{SYSLOGPROG}:`),
    entry("Syslog", "SYSLOGPROG", "Syslog program name", "sshd[1234]", String.raw`%{PROG:program}(?:\[%{POSINT:pid}\])?`),
    entry("Syslog", "SYSLOGHOST", "Syslog host name or address", "web01", String.raw`%{IPORHOST}`),
    entry("Syslog", "SYSLOGFACILITY", "Syslog facility and priority", "<4.3>", String.raw`<%{NONNEGINT:facility}.%{NONNEGINT:priority}>`),
    entry("Syslog", "PROG", "Program name", "cron", String.raw`(?:[\w._/%-]+)`),
];

const CATALOGUE_NAMES = new Set(GROK_CATALOGUE.map((p) => p.name));

export function isCatalogueName(name: string): boolean {
    return CATALOGUE_NAMES.has(name);
}
