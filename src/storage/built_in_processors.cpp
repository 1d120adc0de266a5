// The 74 built-in processors. Pipelines, wrapper presets and the front end
// refer to them by id, so the ids never change.

#include "storage/processor_store.hpp"

namespace tarnwick::storage {

namespace {

// Selects which configuration type config_of builds for a row. It is private to this unit and does
// not reach the finished processor, which carries the configuration itself. A new enumerator needs
// a case of its own in config_of, because a value without one ends up with a Grok configuration.
enum class Kind : std::uint8_t { Json, Logfmt, Grok };

// One processor as the table spells it, kept apart from LogProcessor so that a row holds just what
// differs between processors; the built-in flag and the times are added during conversion. The
// members are filled by position, so their order here is the order of the values in each row. The
// first three are of the same type, and so is the pattern after the kind, which means the compiler
// will not notice a name and a description that have traded places.
struct Row {
    // Text form of the fixed id. The fourth group sets the family and the last group counts within
    // it: 0002 holds the Node.js rows and 0003 the Python rows. The groups are hexadecimal, so the
    // web servers after 0009 use 000a, and the containers after 000f use 0010. A new processor
    // takes an unused number in its family. Reusing one would give two rows the same id, and
    // append_missing keeps just the first of two built-ins that share an id.
    std::string_view id;
    // Text for display, not a key. The built-in pipelines reach processors by id, and a pipeline
    // may share a name with a processor it does not use: the Tauri pipeline runs "Tauri (Webview)"
    // and "Vite HMR", while the processor called "Tauri" is a different row. A name can therefore
    // be reworded without breaking those pipelines.
    std::string_view name;
    // Long descriptions are split into adjacent literals, which the compiler joins without adding
    // anything between them. The space at the end of the first piece is therefore part of the
    // text: "flag, and " followed by "content." reads correctly, and without that space the words
    // would run together.
    std::string_view description;
    // Decides whether the pattern counts. For Json and Logfmt config_of does not look at the
    // pattern, so turning such a row into a Grok row takes both a new kind and a pattern, and a
    // pattern added to a Json row has no effect.
    Kind kind;
    // Capture names are the field names that later steps see. In the four Grok wrapper rows the
    // envelope fields start with an underscore and the payload is called content; the Docker
    // pipeline reads content, and the Laravel pipeline reads json_payload, so these two names are
    // tied to the pipelines. A third part in a reference asks for a number type: in the Next.js
    // sample "GET / 200 in 202ms", status_code:int takes 200 and total_time_ms:int takes 202. Two
    // rows may share a pattern, as the Laravel/Monolog and Symfony rows do, so it does not
    // identify a processor.
    std::string_view pattern;
    // A comma starts a new sample, while adjacent literals without one join into a single sample.
    // The Electron row has three literals but two samples, and a lost comma would merge two lines
    // without a compile error. The CloudFront and MySQL slow query samples are ordinary literals
    // so that \t and \n become a real tab and line break; a raw literal would keep the backslash
    // and the letter. An empty list is valid and gives a processor without samples.
    std::vector<std::string_view> samples;
    // Separates a row without notes from one with a text. The conversion copies a text when there
    // is one and otherwise leaves the processor's own member alone. A plain literal in the table
    // turns into a filled optional by itself.
    std::optional<std::string_view> usage_notes;
};

// Gives the last column of the table a readable word for "no notes". It converts to an empty
// optional, just as std::nullopt does. It has to be initialised from std::nullopt because
// std::nullopt_t cannot be default-constructed.
constexpr std::nullopt_t kNoNotes = std::nullopt;

/// The CloudFront pattern: eleven references joined by tabs.
constexpr std::string_view kCloudFront =
    "%{DATE:date}\t%{TIME:time}\t%{WORD:edge_location}\t%{NUMBER:bytes_sent}\t%{IP:client_ip}\t"
    "%{WORD:method}\t%{HOSTNAME:host}\t%{URIPATHPARAM:uri_stem}\t%{NUMBER:status}\t"
    "%{DATA:referrer}\t%{DATA:user_agent}";

// Builds the whole table anew on each call, copying the rows out of the braced list into the
// vector, so a caller should keep the result rather than call this repeatedly. The order of the
// rows becomes the order of the processors. Patterns with backslashes or quotes are raw literals,
// and the ~ delimiter lets the text hold a parenthesis followed by a quote, as the browser name
// "Mozilla/5.0 (X11; Linux x86_64)" does in the Morgan Combined sample. Nothing here compiles a
// pattern or tries it on its samples, so a mistake in one does not show up at this point.
std::vector<Row> rows() {
    return {
        // Core formats.
        {"00000000-0000-0000-0000-000000000001",
         "JSON",
         "Parse JSON formatted logs",
         Kind::Json,
         "",
         {},
         kNoNotes},
        {"00000000-0000-0000-0000-000000000002",
         "Logfmt",
         "Parse key=value formatted logs (logfmt)",
         Kind::Logfmt,
         "",
         {},
         kNoNotes},
        {"00000000-0000-0000-0000-000000000003",
         "Apache Combined Log",
         "Parse Apache combined log format",
         Kind::Grok,
         "%{COMBINEDAPACHELOG}",
         {},
         kNoNotes},
        {"00000000-0000-0000-0000-000000000004",
         "Syslog",
         "Parse syslog format",
         Kind::Grok,
         "%{SYSLOGLINE}",
         {},
         kNoNotes},
        {"00000000-0000-0000-0000-000000000005",
         "Common Log Format",
         "Parse common log format (CLF)",
         Kind::Grok,
         "%{COMMONAPACHELOG}",
         {},
         kNoNotes},

        // Wrappers.
        {"00000000-0000-0000-0001-000000000001",
         "Kubernetes CRI",
         "Kubernetes Container Runtime Interface format. Extracts timestamp, stream, flag, and "
         "content.",
         Kind::Grok,
         "%{TIMESTAMP_ISO8601:_timestamp} %{DATA:_stream} %{DATA:_flag} %{GREEDYDATA:content}",
         {R"~(2024-01-15T10:30:00.123456Z stdout F {"level":"info","message":"Server started"})~",
          "2024-01-15T10:30:01.234567Z stderr P Error: Connection refused"},
         "Kubernetes CRI log format. Use with JSON processor as second step to parse content."},
        {"00000000-0000-0000-0001-000000000002",
         "Docker JSON Log",
         "Docker JSON log driver format. Extracts log content, stream, and time.",
         Kind::Json,
         "",
         {},
         kNoNotes},
        {"00000000-0000-0000-0001-000000000003",
         "Syslog Wrapper",
         "Syslog envelope format. Extracts priority, timestamp, host, program, pid, and message "
         "content.",
         Kind::Grok,
         R"~(<%{POSINT:_priority}>%{SYSLOGTIMESTAMP:_timestamp} %{SYSLOGHOST:_host} %{DATA:_program}(?:\[%{POSINT:_pid}\])?: %{GREEDYDATA:content})~",
         {},
         kNoNotes},
        {"00000000-0000-0000-0001-000000000004",
         "RFC 5424 Syslog Wrapper",
         "RFC 5424 structured syslog format. Extracts priority, version, timestamp, hostname, app, "
         "procid, msgid, and message.",
         Kind::Grok,
         R"~(<%{POSINT:_priority}>%{POSINT:_version} %{NOTSPACE:_timestamp} %{NOTSPACE:_hostname} %{NOTSPACE:_app} %{NOTSPACE:_procid} %{NOTSPACE:_msgid} (?:\[.*?\]|-) %{GREEDYDATA:content})~",
         {"<134>1 2024-01-15T10:30:00.123Z web-01 myapp 1234 ID47 - Application started",
          R"~(<165>1 2024-01-15T10:30:01.456Z web-01 myapp 1234 ID48 [exampleSDID@32473 iut="3"] User session opened)~"},
         "RFC 5424 syslog format with structured data support."},
        {"00000000-0000-0000-0001-000000000005",
         "Timestamp Prefix",
         "Generic timestamp prefix format. Extracts ISO timestamp and remaining content.",
         Kind::Grok,
         "%{TIMESTAMP_ISO8601:_timestamp} %{GREEDYDATA:content}",
         {"2024-01-15T10:30:00.123Z Application started on port 8080",
          "2024-01-15 10:30:01,456 ERROR Database connection failed"},
         "Generic timestamp extractor for logs with ISO 8601 timestamp prefix."},

        // Node.js.
        {"00000000-0000-0000-0002-000000000001",
         "Node.js - Morgan Combined",
         "Morgan HTTP request logger in the Apache combined format",
         Kind::Grok,
         R"~(%{IPORHOST:remote_addr} - %{DATA:remote_user} \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes} "%{DATA:referrer}" "%{DATA:user_agent}")~",
         {R"~(127.0.0.1 - - [15/Jan/2024:10:30:00 +0000] "GET /api/users?page=2 HTTP/1.1" 200 1534 "https://example.com/" "Mozilla/5.0 (X11; Linux x86_64)")~"},
         "Express apps logging with morgan('combined')."},
        {"00000000-0000-0000-0002-000000000002",
         "Node.js - Morgan Common",
         "Morgan HTTP request logger in the Apache common format",
         Kind::Grok,
         R"~(%{IPORHOST:remote_addr} - %{DATA:remote_user} \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes})~",
         {R"~(127.0.0.1 - - [15/Jan/2024:10:30:00 +0000] "POST /api/login HTTP/1.1" 401 42)~"},
         "Express apps logging with morgan('common')."},
        {"00000000-0000-0000-0002-000000000003",
         "Node.js - NestJS",
         "NestJS logger lines with process id, time stamp, level and context",
         Kind::Grok,
         R"~(\[Nest\] %{NUMBER:pid} +- %{TIMESTAMP_ISO8601:timestamp} +%{LOGLEVEL:level} \[%{DATA:context}\] %{GREEDYDATA:message})~",
         {"[Nest] 12345  - 2024-01-15T10:30:00.123Z   ERROR [ExceptionsHandler] Cannot read "
          "properties of undefined",
          "[Nest] 12345  - 2024-01-15T10:30:01.456Z    WARN [RoutesResolver] Route /health is "
          "registered twice"},
         "NestJS ConsoleLogger output with an ISO 8601 time stamp."},
        {"00000000-0000-0000-0002-000000000004",
         "Node.js - PM2",
         "PM2 process manager log lines with a time stamp prefix",
         Kind::Grok,
         "%{TIMESTAMP_ISO8601:timestamp}: %{GREEDYDATA:message}",
         {"2024-01-15T10:30:00: Server listening on port 3000"},
         "PM2 logs with a date prefix (pm2 start app.js --time)."},
        {"00000000-0000-0000-0002-000000000005",
         "Node.js - Winston",
         "Winston simple format: level, colon, message",
         Kind::Grok,
         "%{LOGLEVEL:level}: %{GREEDYDATA:message}",
         {"info: Server started on port 3000", "error: Database connection failed"},
         "winston with format.simple()."},
        {"00000000-0000-0000-0002-000000000006",
         "Node.js - Bunyan",
         "Bunyan JSON logger format",
         Kind::Json,
         "",
         {R"~({"name":"myapp","hostname":"web-01","pid":1234,"level":30,"msg":"Server started","time":"2024-01-15T10:30:00.000Z","v":0})~"},
         "Bunyan's default JSON output; levels are numbers (30 is info)."},
        {"00000000-0000-0000-0002-000000000007",
         "Next.js",
         "HTTP request log format with method, path, status code, response time, and "
         "compilation/rendering metrics",
         Kind::Grok,
         R"~(%{WORD:method} %{NOTSPACE:path} %{NUMBER:status_code:int} in %{NUMBER:total_time_ms:int}ms \(compile: %{NUMBER:compile_time_ms:int}ms, render: %{NUMBER:render_time_ms:int}ms\))~",
         {"GET / 200 in 202ms (compile: 126ms, render: 77ms)",
          "GET /installHook.js.map 404 in 105ms (compile: 43ms, render: 63ms)"},
         "Next.js development server request logs with timing breakdown."},

        // Python.
        {"00000000-0000-0000-0003-000000000001",
         "Python - Django",
         "Django verbose logging format",
         Kind::Grok,
         "%{LOGLEVEL:level} %{TIMESTAMP_ISO8601:timestamp} %{WORD:module} %{GREEDYDATA:message}",
         {"INFO 2024-01-15 10:30:00,123 views 1234 140234567890 User logged in",
          "WARNING 2024-01-15 10:30:05,456 middleware 1234 140234567890 Slow request: 2.5s"},
         "Django LOGGING with the verbose formatter ({levelname} {asctime} {module} {process:d} "
         "{thread:d} {message})."},
        {"00000000-0000-0000-0003-000000000002",
         "Python - Flask",
         "Flask application log format with time stamp, level and module",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] %{LOGLEVEL:level} in %{WORD:module}: %{GREEDYDATA:message})~",
         {"[2024-01-15 10:30:00,123] INFO in app: Request received",
          "[2024-01-15 10:30:01,456] ERROR in views: Exception on /api/users [GET]"},
         "Flask's documented format: [%(asctime)s] %(levelname)s in %(module)s: %(message)s."},
        {"00000000-0000-0000-0003-000000000003",
         "Python - Uvicorn Access",
         "Uvicorn access log with client address, request line and status",
         Kind::Grok,
         R"~(%{IPORHOST:client_ip}:%{NUMBER:port} - "%{WORD:method} %{URIPATHPARAM:path} HTTP/%{NUMBER:http_version}" %{NUMBER:status})~",
         {R"~(INFO:     127.0.0.1:54321 - "GET /api/items?limit=10 HTTP/1.1" 200 OK)~"},
         "uvicorn's access logger, as FastAPI and Starlette apps print it."},
        {"00000000-0000-0000-0003-000000000004",
         "Python - Gunicorn Access",
         "Gunicorn access log in the combined format",
         Kind::Grok,
         R"~(%{IPORHOST:remote_addr} - - \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes} "%{DATA:referrer}" "%{DATA:user_agent}")~",
         {R"~(192.168.1.10 - - [15/Jan/2024:10:30:00 +0000] "GET /health HTTP/1.1" 200 2 "-" "curl/8.5.0")~"},
         "gunicorn --access-logfile with the default access_log_format."},
        {"00000000-0000-0000-0003-000000000005",
         "Python - structlog",
         "structlog library key-value format",
         Kind::Logfmt,
         "",
         {R"~(timestamp=2024-01-15T10:30:00Z level=info event="User logged in" user_id=123)~"},
         "structlog with KeyValueRenderer. For JSON, use JSONRenderer."},

        // Java.
        {"00000000-0000-0000-0004-000000000001",
         "Java - Spring Boot",
         "Spring Boot console log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} +%{LOGLEVEL:level} %{POSINT:pid} --- \[%{DATA:thread}\] %{JAVACLASS:logger} +: %{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00.123  INFO 12345 --- [           main] c.e.demo.DemoApplication    "
          "             : Started DemoApplication in 2.345 seconds"},
         "Spring Boot 2 default console and file format (Logback)."},
        {"00000000-0000-0000-0004-000000000002",
         "Java - Logback",
         "Logback default pattern with time, thread, level and logger",
         Kind::Grok,
         R"~(%{TIME:timestamp} \[%{DATA:thread}\] %{LOGLEVEL:level} +%{JAVACLASS:logger} - %{GREEDYDATA:message})~",
         {"10:30:00.123 [main] INFO  com.example.App - Application started",
          "10:30:01.456 [http-nio-8080-exec-1] WARN  com.example.web.UserController - User not "
          "found: 42"},
         "Logback's default pattern %d{HH:mm:ss.SSS} [%thread] %-5level %logger{36} - %msg%n."},
        {"00000000-0000-0000-0004-000000000003",
         "Java - Log4j",
         "Log4j pattern layout with time stamp, level, thread and logger",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level} +\[%{DATA:thread}\] %{JAVACLASS:logger} - %{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00,123 INFO  [main] com.example.service.UserService - User created"},
         "Log4j 2 PatternLayout \"%d %-5p [%t] %c - %m%n\"."},
        {"00000000-0000-0000-0004-000000000004",
         "Java - Tomcat Catalina",
         "Apache Tomcat catalina log format",
         Kind::Grok,
         R"~(%{MONTHDAY}-%{MONTH}-%{YEAR} %{TIME} %{LOGLEVEL:level} \[%{DATA:source}\] %{JAVACLASS:logger}\.%{WORD:method} %{GREEDYDATA:message})~",
         {"15-Jan-2024 10:30:00.123 INFO [main] org.apache.catalina.startup.Catalina.start Server "
          "startup in [1234] milliseconds"},
         "Tomcat 8.5 and later catalina.out (OneLineFormatter)."},

        // Go.
        {"00000000-0000-0000-0005-000000000001",
         "Go - slog Text",
         "Go log/slog text handler format",
         Kind::Grok,
         "time=%{TIMESTAMP_ISO8601:timestamp} level=%{LOGLEVEL:level} msg=%{QS:message} "
         "?%{GREEDYDATA:fields}",
         {R"~(time=2024-01-15T10:30:00.123Z level=INFO msg="Server started" port=8080)~"},
         "log/slog with slog.NewTextHandler."},
        {"00000000-0000-0000-0005-000000000002",
         "Go - Logrus",
         "Logrus text formatter output",
         Kind::Grok,
         R"~(time="%{TIMESTAMP_ISO8601:timestamp}" level=%{LOGLEVEL:level} msg="%{DATA:message}" ?%{GREEDYDATA:fields})~",
         {R"~(time="2024-01-15T10:30:00Z" level=info msg="Request handled" method=GET status=200)~"},
         "logrus TextFormatter when the output is not a terminal."},
        {"00000000-0000-0000-0005-000000000003",
         "Go - Gin",
         "Gin framework request log",
         Kind::Grok,
         R"~(\[GIN\] %{TIMESTAMP_ISO8601:timestamp} \| %{NUMBER:status} \| +%{DATA:latency} \| +%{IP:client_ip} \| %{WORD:method} +"%{URIPATHPARAM:path}")~",
         {R"~([GIN] 2024-01-15 10:30:00 | 200 |     123.456µs |       127.0.0.1 | GET      "/api/users")~"},
         "Gin request logger with an ISO 8601 time stamp (gin.LoggerWithFormatter)."},
        {"00000000-0000-0000-0005-000000000004",
         "Go - zerolog",
         "zerolog JSON logger format",
         Kind::Json,
         "",
         {R"~({"level":"info","time":"2024-01-15T10:30:00Z","message":"Server started","port":8080})~"},
         "zerolog's default JSON output."},
        {"00000000-0000-0000-0005-000000000005",
         "Go - zap",
         "Uber zap JSON logger format",
         Kind::Json,
         "",
         {R"~({"level":"info","ts":1705315800.123,"caller":"main.go:42","msg":"Server started","port":8080})~"},
         "zap production encoder outputs JSON with Unix timestamp."},

        // .NET.
        {"00000000-0000-0000-0006-000000000001",
         ".NET - ASP.NET Core",
         "ASP.NET Core console logger format",
         Kind::Grok,
         R"~(%{LOGLEVEL:level}: %{DATA:category}\[%{NUMBER:event_id}\]%{GREEDYDATA:message})~",
         {"info: Microsoft.Hosting.Lifetime[14] Now listening on: http://localhost:5000",
          "warn: Microsoft.AspNetCore.HttpsPolicy.HttpsRedirectionMiddleware[3] Failed to "
          "determine the https port for redirect."},
         "ASP.NET Core console logger with SingleLine = true."},
        {"00000000-0000-0000-0006-000000000002",
         ".NET - Serilog",
         "Serilog text output with time stamp and level in brackets",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level}\] %{GREEDYDATA:message})~",
         {"[2024-01-15 10:30:00.123 INFO] Application started",
          "[2024-01-15 10:30:02.456 WARN] Cache miss for key user:42"},
         "Serilog with outputTemplate \"[{Timestamp:yyyy-MM-dd HH:mm:ss.fff} {Level:u4}] "
         "{Message}\"."},
        {"00000000-0000-0000-0006-000000000003",
         ".NET - NLog",
         "NLog default pipe-separated layout",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp}\|%{LOGLEVEL:level}\|%{DATA:logger}\|%{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00.1234|INFO|MyApp.Program|Application started"},
         "NLog's default layout ${longdate}|${level:uppercase=true}|${logger}|${message}."},

        // PHP.
        {"00000000-0000-0000-0007-000000000001",
         "PHP - Laravel/Monolog",
         "Laravel log file format (Monolog line formatter)",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] %{WORD:channel}\.%{LOGLEVEL:level}: %{GREEDYDATA:message})~",
         {"[2024-01-15 10:30:00] local.ERROR: SQLSTATE[HY000] [2002] Connection refused"},
         "storage/logs/laravel.log written by Monolog's LineFormatter."},
        {"00000000-0000-0000-0007-000000000002",
         "PHP - Symfony",
         "Symfony Monolog log format",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] %{WORD:channel}\.%{LOGLEVEL:level}: %{GREEDYDATA:message})~",
         {R"~([2024-01-15T10:30:00.123456+00:00] request.INFO: Matched route "app_home". {"route":"app_home"} [])~"},
         "Symfony MonologBundle log files such as var/log/dev.log."},

        // Rust.
        {"00000000-0000-0000-0008-000000000001",
         "Rust - env_logger",
         "env_logger default format",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level} +%{DATA:module}\] %{GREEDYDATA:message})~",
         {"[2024-01-15T10:30:00Z INFO  my_app::server] Listening on 0.0.0.0:8080"},
         "env_logger's default format, enabled with RUST_LOG."},
        {"00000000-0000-0000-0008-000000000002",
         "Rust - tracing-subscriber",
         "tracing-subscriber fmt layer output",
         Kind::Grok,
         "%{TIMESTAMP_ISO8601:timestamp} +%{LOGLEVEL:level} %{DATA:target}: %{GREEDYDATA:message}",
         {"2024-01-15T10:30:00.123456Z  INFO my_app::handlers: request completed status=200"},
         "tracing_subscriber::fmt() default output without ANSI colours."},
        {"00000000-0000-0000-0008-000000000003",
         "Rust - Actix-web Access",
         "Actix-web Logger middleware access log",
         Kind::Grok,
         R"~(%{IPORHOST:remote_addr} "%{WORD:method} %{URIPATHPARAM:uri} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes} "%{DATA:referrer}" "%{DATA:user_agent}" %{NUMBER:duration})~",
         {R"~(127.0.0.1 "GET /index.html HTTP/1.1" 200 1234 "-" "curl/8.5.0" 0.001234)~"},
         "actix-web Logger::default() format."},

        // Ruby.
        {"00000000-0000-0000-0009-000000000001",
         "Ruby - Rails",
         "Ruby on Rails log lines with level and time stamp",
         Kind::Grok,
         R"~(%{LOGLEVEL:level} -- \[%{TIMESTAMP_ISO8601:timestamp}\] %{GREEDYDATA:message})~",
         {R"~(INFO -- [2024-01-15T10:30:00.123456] Started GET "/users" for 127.0.0.1)~"},
         "Rails logger with a formatter that writes the severity, then the time in brackets."},
        {"00000000-0000-0000-0009-000000000002",
         "Ruby - Puma",
         "Puma web server log lines with process id and level",
         Kind::Grok,
         R"~(\[%{NUMBER:pid}\] %{WORD:level} +-- : %{GREEDYDATA:message})~",
         {"[12345] INFO -- : Puma starting in cluster mode..."},
         "Puma output routed through a Ruby Logger."},

        // Web servers and reverse proxies.
        {"00000000-0000-0000-000a-000000000001",
         "NGINX - Access",
         "NGINX access log in the combined format",
         Kind::Grok,
         "%{COMBINEDAPACHELOG}",
         {R"~(192.168.1.1 - - [15/Jan/2024:10:30:00 +0000] "GET /index.html HTTP/1.1" 200 612 "-" "Mozilla/5.0 (X11; Linux x86_64)")~"},
         "NGINX access_log with the default combined log_format."},
        {"00000000-0000-0000-000a-000000000002",
         "NGINX - Error",
         "NGINX error log format",
         Kind::Grok,
         R"~(%{DATESTAMP:timestamp} \[%{LOGLEVEL:level}\] %{POSINT:pid}#%{NUMBER:tid}: \*%{NUMBER:connection} %{GREEDYDATA:message})~",
         {R"~(2024/01/15 10:30:00 [error] 1234#5678: *9 open() "/usr/share/nginx/html/favicon.ico" failed (2: No such file or directory), client: 192.168.1.1)~"},
         "NGINX error_log lines that belong to a client connection."},
        {"00000000-0000-0000-000a-000000000003",
         "Traefik - Access",
         "Traefik access log in the common log format",
         Kind::Grok,
         R"~(%{IPORHOST:client_ip} - %{DATA:user} \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes})~",
         {R"~(192.168.1.1 - - [15/Jan/2024:10:30:00 +0000] "GET /api HTTP/1.1" 200 1234 "-" "curl/8.5.0" 42 "api-router@docker" "http://172.17.0.3:80" 3ms)~"},
         "Traefik accessLog in its default common format."},
        {"00000000-0000-0000-000a-000000000004",
         "Caddy - Access",
         "Caddy access log in the common log format",
         Kind::Grok,
         R"~(%{IPORHOST:client_ip} - - \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:uri} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes})~",
         {R"~(192.168.1.1 - - [15/Jan/2024:10:30:00 +0000] "GET /index.html HTTP/2.0" 200 5120)~"},
         "Caddy access logs written in the common log format rather than JSON."},
        {"00000000-0000-0000-000a-000000000005",
         "HAProxy",
         "HAProxy HTTP log format",
         Kind::Grok,
         R"~(%{IP:client_ip}:%{INT:client_port} \[%{HAPROXYDATE:timestamp}\] %{NOTSPACE:frontend} %{NOTSPACE:backend}/%{NOTSPACE:server} %{INT:time_request}/%{INT:time_queue}/%{INT:time_connect}/%{INT:time_response}/%{INT:time_total} %{INT:status} %{INT:bytes_read})~",
         {"192.168.1.1:43210 [15/Jan/2024:10:30:00.123] frontend backend/server1 0/0/1/5/6 200 "
          "1234"},
         "HAProxy HTTP log format. Requires haproxy patterns."},

        // Databases.
        {"00000000-0000-0000-000b-000000000001",
         "PostgreSQL",
         "PostgreSQL server log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{WORD:timezone} \[%{NUMBER:pid}\] %{LOGLEVEL:level}: +%{GREEDYDATA:message})~",
         {R"~(2024-01-15 10:30:00.123 UTC [12345] ERROR:  relation "users" does not exist at character 15)~",
          R"~(2024-01-15 10:30:05.456 UTC [12346] FATAL:  password authentication failed for user "app")~"},
         "PostgreSQL stderr log with log_line_prefix = '%m [%p] '."},
        {"00000000-0000-0000-000b-000000000002",
         "MySQL - Error",
         "MySQL error log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{NUMBER:thread_id} \[%{LOGLEVEL:level}\] \[%{DATA:error_code}\] \[%{DATA:subsystem}\] %{GREEDYDATA:message})~",
         {"2024-01-15T10:30:00.123456Z 0 [Warning] [MY-010068] [Server] CA certificate ca.pem is "
          "self signed.",
          "2024-01-15T10:30:01.234567Z 8 [ERROR] [MY-010584] [Repl] Replica I/O for channel '': "
          "error connecting to source"},
         "MySQL 8.0 error log (log_error_verbosity 2 or 3)."},
        {"00000000-0000-0000-000b-000000000003",
         "MySQL - Slow Query",
         "MySQL slow query log format",
         Kind::Grok,
         R"~(# Time: %{TIMESTAMP_ISO8601:timestamp}%{SPACE}# User@Host: %{USER:user}\[%{USER:priv_user}\] @ %{DATA:host} \[%{IP:client_ip}\]%{SPACE}# Query_time: %{NUMBER:query_time} +Lock_time: %{NUMBER:lock_time} +Rows_sent: %{NUMBER:rows_sent} +Rows_examined: %{NUMBER:rows_examined})~",
         {"# Time: 2024-01-15T10:30:00.123456Z\n"
          "# User@Host: app[app] @ db-client [192.168.1.20]\n"
          "# Query_time: 2.345678  Lock_time: 0.000123 Rows_sent: 10  Rows_examined: 50000"},
         "MySQL slow query log. Enable with slow_query_log=1."},
        {"00000000-0000-0000-000b-000000000004",
         "MongoDB",
         "MongoDB structured JSON log format",
         Kind::Json,
         "",
         {R"~({"t":{"$date":"2024-01-15T10:30:00.123+00:00"},"s":"I","c":"NETWORK","id":23016,"ctx":"listener","msg":"Waiting for connections","attr":{"port":27017}})~"},
         "MongoDB 4.4 and later write their log as one JSON document per line."},
        {"00000000-0000-0000-000b-000000000005",
         "Redis",
         "Redis server log format",
         Kind::Grok,
         "%{POSINT:pid}:%{WORD:role} %{MONTHDAY} %{MONTH} %{YEAR} %{TIME} %{DATA:level} "
         "%{GREEDYDATA:message}",
         {"1234:M 15 Jan 2024 10:30:00.123 * Ready to accept connections tcp",
          "1234:M 15 Jan 2024 10:31:00.456 # Warning: no config file specified"},
         "redis-server log file or standard output."},

        // Message brokers and task queues.
        {"00000000-0000-0000-000c-000000000001",
         "Kafka",
         "Apache Kafka broker log format",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] %{LOGLEVEL:level} %{GREEDYDATA:message} \(%{JAVACLASS:logger}\))~",
         {"[2024-01-15 10:30:00,123] INFO [KafkaServer id=1] started (kafka.server.KafkaServer)"},
         "Kafka broker server.log with the default log4j layout [%d] %p %m (%c)."},
        {"00000000-0000-0000-000c-000000000002",
         "RabbitMQ",
         "RabbitMQ server log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} \[%{LOGLEVEL:level}\] <%{NUMBER:pid}.%{NUMBER:channel}.%{NUMBER:seq}> %{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00.123456+00:00 [info] <0.230.0> Server startup complete; 4 plugins "
          "started."},
         "RabbitMQ 3.9 and later log file format."},
        {"00000000-0000-0000-000c-000000000003",
         "Celery",
         "Celery worker log format",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}: %{LOGLEVEL:level}/%{WORD:component}\] %{GREEDYDATA:message})~",
         {"[2024-01-15 10:30:00,123: INFO/MainProcess] Connected to redis://localhost:6379/0",
          "[2024-01-15 10:30:05,456: WARNING/MainProcess] Substantial drift from celery@worker1 "
          "may mean clocks are out of sync."},
         "Celery worker output with the default worker_log_format."},

        // Cloud platforms.
        {"00000000-0000-0000-000d-000000000001",
         "AWS - ELB Access",
         "AWS Classic Load Balancer access log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{NOTSPACE:elb} %{IP:client_ip}:%{INT:client_port} (?:%{IP:backend_ip}:%{INT:backend_port}|-) %{NUMBER:request_processing_time} %{NUMBER:backend_processing_time} %{NUMBER:response_processing_time} %{INT:elb_status_code} %{INT:backend_status_code} %{INT:received_bytes} %{INT:sent_bytes} "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" "%{DATA:user_agent}" %{NOTSPACE:ssl_cipher} %{NOTSPACE:ssl_protocol})~",
         {R"~(2024-01-15T10:30:00.123456Z my-elb 192.168.1.1:43210 10.0.0.1:80 0.000042 0.001234 0.000021 200 200 0 1234 "GET /index.html HTTP/1.1" "curl/8.5.0" - -)~"},
         "Classic Load Balancer access logs delivered to S3."},
        {"00000000-0000-0000-000d-000000000002",
         "AWS - ALB Access",
         "AWS Application Load Balancer access log format",
         Kind::Grok,
         R"~(%{WORD:type} %{TIMESTAMP_ISO8601:timestamp} %{NOTSPACE:elb} %{IP:client_ip}:%{INT:client_port} (?:%{IP:target_ip}:%{INT:target_port}|-) %{NUMBER:request_processing_time} %{NUMBER:target_processing_time} %{NUMBER:response_processing_time} %{INT:elb_status_code} %{INT:target_status_code} %{INT:received_bytes} %{INT:sent_bytes} "%{DATA:request}" "%{DATA:user_agent}" %{NOTSPACE:ssl_cipher} %{NOTSPACE:ssl_protocol} %{NOTSPACE:target_group_arn} "%{DATA:trace_id}")~",
         {R"~(https 2024-01-15T10:30:00.123456Z app/my-alb/50dc6c495c0c9188 192.168.1.1:43210 10.0.0.1:80 0.000 0.001 0.000 200 200 34 366 "GET https://example.com:443/ HTTP/1.1" "curl/8.5.0" ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2 arn:aws:elasticloadbalancing:us-east-1:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 "Root=1-58337262-36d228ad5d99923122bbe354")~"},
         "Application Load Balancer access logs delivered to S3."},
        {"00000000-0000-0000-000d-000000000003",
         "AWS - S3 Access",
         "AWS S3 server access log format",
         Kind::Grok,
         R"~(%{NOTSPACE:bucket_owner} %{NOTSPACE:bucket} \[%{HTTPDATE:timestamp}\] %{IP:remote_ip} %{NOTSPACE:requester} %{NOTSPACE:request_id} %{NOTSPACE:operation} %{NOTSPACE:key} "%{DATA:request_uri}" %{INT:http_status} %{NOTSPACE:error_code} %{NOTSPACE:bytes_sent} %{NOTSPACE:object_size} %{NOTSPACE:total_time} %{NOTSPACE:turn_around_time} "%{DATA:referrer}" "%{DATA:user_agent}")~",
         {R"~(79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be my-bucket [15/Jan/2024:10:30:00 +0000] 192.0.2.3 79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be 3E57427F3EXAMPLE REST.GET.OBJECT photos/cat.jpg "GET /my-bucket/photos/cat.jpg HTTP/1.1" 200 - 2662992 3462992 70 10 "-" "curl/8.5.0" -)~"},
         "S3 server access logging records."},
        {"00000000-0000-0000-000d-000000000004",
         "AWS - CloudFront",
         "AWS CloudFront access log format",
         Kind::Grok,
         kCloudFront,
         {"2024-01-15\t10:30:00\tIAD53\t2390\t192.0.2.10\tGET\td111111abcdef8.cloudfront.net\t/"
          "index.html\t200\t-\tMozilla/5.0%20(X11;%20Linux%20x86_64)"},
         "AWS CloudFront standard access log format (tab-separated)."},
        {"00000000-0000-0000-000d-000000000005",
         "GCP - Cloud Logging",
         "Google Cloud structured JSON log format",
         Kind::Json,
         "",
         {R"~({"severity":"INFO","message":"Request processed","timestamp":"2024-01-15T10:30:00.123Z","logging.googleapis.com/trace":"projects/my-project/traces/0af7651916cd43dd8448eb211c80319c"})~"},
         "Structured JSON lines written to standard output on Cloud Run, GKE or Cloud Functions."},
        {"00000000-0000-0000-000d-000000000006",
         "Azure - App Service",
         "Azure App Service web server log format (W3C extended)",
         Kind::Grok,
         "%{TIMESTAMP_ISO8601:timestamp} %{NOTSPACE:site_name} %{WORD:method} "
         "%{URIPATHPARAM:uri_stem} %{NOTSPACE:uri_query} %{NUMBER:port} %{NOTSPACE:username} "
         "%{IP:client_ip} %{NOTSPACE:user_agent} %{NOTSPACE:referer} %{NOTSPACE:host} "
         "%{NUMBER:status} %{NUMBER:substatus} %{NUMBER:win32_status} %{NUMBER:time_taken}",
         {"2024-01-15 10:30:00 MYAPP GET /api/values - 443 - 192.0.2.10 "
          "Mozilla/5.0+(Windows+NT+10.0) - myapp.azurewebsites.net 200 0 0 125"},
         "App Service web server logging, as found under LogFiles/http/RawLogs."},

        // Desktop application frameworks.
        {"00000000-0000-0000-000e-000000000001",
         "Electron",
         "Electron application log format (electron-log)",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] \[%{LOGLEVEL:level}\] %{GREEDYDATA:message})~",
         {"[2024-01-15 10:30:00.123] [info]  App ready",
          "[2024-01-15 10:30:01.456] [error] "
          "Failed to load preferences.json"},
         "electron-log's default file format."},
        {"00000000-0000-0000-000e-000000000002",
         "Tauri",
         "Tauri application log with time stamp, target and level",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} +\[%{DATA:target}\] %{LOGLEVEL:level} +%{GREEDYDATA:message})~",
         {"2024-01-15T10:30:00.123Z [app::commands] INFO  Window created"},
         "Tauri Rust-side log output with the target in brackets before the level."},
        {"00000000-0000-0000-000e-000000000003",
         "macOS - NSLog",
         "macOS NSLog output format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{DATA:process}\[%{NUMBER:pid}:%{DATA:thread}\] %{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00.123 MyApp[12345:67890] Application did finish launching"},
         "NSLog output on standard error of Cocoa applications."},
        {"00000000-0000-0000-000e-000000000004",
         "Qt - QDebug",
         "Qt debug message format with time, type and category",
         Kind::Grok,
         R"~(\[%{TIME:timestamp} %{WORD:type}\] %{DATA:category}: %{GREEDYDATA:message})~",
         {"[10:30:00.123 debug] qt.network.ssl: Certificate chain loaded"},
         "Qt with QT_MESSAGE_PATTERN=\"[%{time hh:mm:ss.zzz} %{type}] %{category}: "
         "%{message}\"."},

        // Mobile platforms.
        {"00000000-0000-0000-000f-000000000001",
         "Android - Logcat",
         "Android logcat threadtime format",
         Kind::Grok,
         "%{MONTHNUM}-%{MONTHDAY} %{TIME} +%{NUMBER:pid} +%{NUMBER:tid} %{WORD:level} "
         "%{DATA:tag}: %{GREEDYDATA:message}",
         {"01-15 10:30:00.123  1234  5678 I ActivityManager: Start proc 4321:com.example.app",
          "01-15 10:30:01.456  4321  4321 E AndroidRuntime: FATAL EXCEPTION: main"},
         "adb logcat -v threadtime, the default format."},
        {"00000000-0000-0000-000f-000000000002",
         "iOS - Console",
         "iOS device console log format",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp} %{DATA:host} %{DATA:process}\[%{NUMBER:pid}\]: \(%{DATA:category}\) %{GREEDYDATA:message})~",
         {"2024-01-15 10:30:00.123456+0000 iPhone MyApp[1234]: (CFNetwork) Task finished with "
          "status 200"},
         "Device logs as Console.app or idevicesyslog show them."},
        {"00000000-0000-0000-000f-000000000003",
         "React Native",
         "React Native log lines with level and time",
         Kind::Grok,
         "%{LOGLEVEL:level} +%{TIME:timestamp} %{GREEDYDATA:message}",
         {R"~(INFO  10:30:00.123 Running "MyApp" with {"rootTag":1})~"},
         "React Native app logs from a logger that writes the level and the time first."},
        {"00000000-0000-0000-000f-000000000004",
         "Flutter",
         "Flutter log lines with the level in brackets",
         Kind::Grok,
         R"~(\[%{LOGLEVEL:level}\] %{GREEDYDATA:message})~",
         {"[INFO] HomePage: build completed", "[SEVERE] Network request failed: SocketException"},
         "Flutter apps printing records of the logging package as [LEVEL] message."},

        // Containers and orchestration.
        {"00000000-0000-0000-0010-000000000001",
         "Docker Compose",
         "Docker Compose output with the container name prefix",
         Kind::Grok,
         R"~(%{DATA:container} +\| %{GREEDYDATA:message})~",
         {R"~(web-1  | 172.18.0.1 - - [15/Jan/2024:10:30:00 +0000] "GET / HTTP/1.1" 200 615)~"},
         "docker compose up and docker compose logs output."},
        {"00000000-0000-0000-0010-000000000002",
         "Kubernetes - Events",
         "Kubernetes events as kubectl lists them",
         Kind::Grok,
         "%{DATA:last_seen} +%{DATA:type} +%{DATA:reason} +%{DATA:object} +%{GREEDYDATA:message}",
         {"5m          Normal    Scheduled   pod/web-7d4b9c8f5-x2k9p   Successfully assigned "
          "default/web-7d4b9c8f5-x2k9p to node-1"},
         "kubectl get events output (LAST SEEN, TYPE, REASON, OBJECT, MESSAGE)."},

        // Made for the built-in pipelines.
        {"00000000-0000-0000-0020-000000000001",
         "Tauri (Webview)",
         "Tauri application webview log format with date, time, source location, level and "
         "message",
         Kind::Grok,
         R"~(\[%{DATA:date}\]\[%{DATA:time}\]\[%{DATA:logger}\]\[%{WORD:level}\] %{GREEDYDATA:message})~",
         {},
         "Tauri webview console output format."},
        {"00000000-0000-0000-0020-000000000002",
         "Vite HMR",
         "Vite HMR log entries with 12-hour timestamp, component, client, and message",
         Kind::Grok,
         R"~(^%{DATA:timestamp} %{WORD:ampm} \[%{DATA:component}\] \(%{DATA:client}\) %{GREEDYDATA:message}$)~",
         {},
         "Vite development server HMR logs."},
        {"00000000-0000-0000-0020-000000000003",
         "Django (Multiline)",
         "Django application logs with database queries and HTTP requests",
         Kind::Grok,
         R"~(%{TIMESTAMP_ISO8601:timestamp},%{INT} %{WORD:level} %{DATA:logger}( \(%{NUMBER:execution_time:float}\))? (?<message>(.|\r|\n)*))~",
         {R"~(2024-11-30 10:15:23,456 INFO django.server "GET /admin/ HTTP/1.1" 200 12345)~"},
         "Django verbose format with multiline support for tracebacks."},
        {"00000000-0000-0000-0020-000000000004",
         "Laravel (with JSON)",
         "Laravel/Monolog format with JSON payload extraction",
         Kind::Grok,
         R"~(\[%{TIMESTAMP_ISO8601:timestamp}\] %{WORD:environment}\.%{LOGLEVEL:level}: (?<message>.+?) (?<json_payload>\{.*\})$)~",
         {R"~([2024-11-30 10:15:24] production.INFO: Request received {"method":"GET","uri":"/api/users"})~"},
         "Laravel logs with JSON context extraction."},
    };
}

// Maps the kind of a row to one of three configuration types, each of which converts to
// ProcessorConfig on return. It reads just the kind and the pattern, changes nothing and keeps no
// reference to the row. The Bunyan row, for instance, gives a JsonConfig, the structlog row a
// LogfmtConfig, and the Winston row a GrokConfig with its pattern.
log_parser::ProcessorConfig config_of(const Row& row) {
    // There is no default label, which lets a compiler with switch warnings point out an
    // enumerator that has no case. A value without a case passes the switch and reaches the Grok
    // return below it.
    switch (row.kind) {
        // The JSON rows share one default configuration. What tells Bunyan, zerolog, zap and
        // MongoDB apart is their id, texts and samples, not the way they are parsed, so a setting
        // that just one of them needs would call for a further member in Row.
        case Kind::Json:
            return log_parser::JsonConfig{};
        // The Logfmt and structlog rows come through here and end up with equal configurations.
        // Their key=value form is handled without any pattern from the table.
        case Kind::Logfmt:
            return log_parser::LogfmtConfig{};
        // Leaves the switch instead of returning, so that the function ends in a return statement.
        // Control then cannot run off the end, whatever value the kind has.
        case Kind::Grok:
            break;
    }
    // Makes an owned string from the view, so the configuration does not depend on the table. The
    // pattern is copied as it stands, with its references unresolved: for Winston it stays
    // "%{LOGLEVEL:level}: %{GREEDYDATA:message}", which would split "info: Server started on port
    // 3000" into level info and the message after the colon. Some references point to the built-in
    // packs, such as HAPROXYDATE in the HAProxy row, and this function does not check that they
    // exist. The second member is left empty for every Grok row.
    return log_parser::GrokConfig{std::string(row.pattern), {}};
}

}  // namespace

// Converts the table into complete processors, one for each row and in the same order. It neither
// reads nor changes the state of the store; saving the result and merging it with stored
// definitions is the caller's part. Where append_missing does that merge, a stored processor with
// the same id wins, so an edited row reaches just those stores that lack the id. To deliver
// changed content under that rule, a row would need a new id, which in turn would have to be
// entered in the pipelines that use the old one.
std::vector<log_parser::LogProcessor> ProcessorStore::built_in_processors(Timestamp now) {
    std::vector<log_parser::LogProcessor> list;
    // The table is kept in a local variable because both the reserve and the loop need it, and a
    // second call to rows() would build all of it again. It is const, so the loop copies from it
    // and leaves the rows intact.
    const std::vector<Row> table = rows();
    // Takes the size from the table itself, so adding or removing a row needs no change here. With
    // the 74 rows above, the list gets its storage once and does not move finished processors
    // while it grows.
    list.reserve(table.size());
    for (const Row& row : table) {
        // A new object for each row, so an optional part that one row sets, such as its notes,
        // cannot carry over to the next. A member that the loop does not assign keeps the default
        // that LogProcessor gives it.
        log_parser::LogProcessor p;
        // Dereferences the parse result without a test, so an id in the table must be a
        // well-formed UUID. The pipelines turn their own id texts into Uuid values in the same
        // way, which is why equal texts in the two tables name the same processor.
        p.id = *Uuid::parse(row.id);
        // Copies the characters into a string that the processor owns. The explicit conversion is
        // needed because a std::string_view does not turn into a std::string by itself when one is
        // initialised from it.
        p.name = std::string(row.name);
        p.description = std::string(row.description);
        // The kind of the row ends here: from now on the type of the configuration tells how the
        // processor parses. The row is passed whole because a Grok row needs its pattern as well
        // as its kind.
        p.config = config_of(row);
        // Set for every row, since the table has no column for it; it marks the entry as one that
        // ships with the program. A user's own processor does not come from this function.
        p.is_built_in = true;
        // The time comes from the caller and is not read from the clock here. One call therefore
        // gives its processors a common creation time, equal to their update time, and a repeated
        // call with the same now gives the same times.
        p.created_at = now;
        p.updated_at = now;
        // The iterator pair lets assign build each stored element from a string_view; a plain =
        // does not work between vectors of different element types. The order of the samples is
        // kept. The Kubernetes CRI row yields two elements, and a row without samples gives an
        // empty range and so an empty list, with no special case needed.
        p.sample_logs.assign(row.samples.begin(), row.samples.end());
        // Tests for the presence of notes, not for their length. The core JSON row has none and
        // leaves the member untouched, while the PM2 row has a text that is copied into an owned
        // string.
        if (row.usage_notes)
            p.usage_notes = std::string(*row.usage_notes);
        // Moves the strings, samples and configuration into the list instead of copying them a
        // second time. The object is not used after this, and the next round starts with a new
        // one.
        list.push_back(std::move(p));
    }
    // The list no longer needs the table, which is destroyed on return. The texts were copied into
    // the processors, so the caller may keep, change or move them freely, and such changes do not
    // affect the result of a later call.
    return list;
}

}  // namespace tarnwick::storage
