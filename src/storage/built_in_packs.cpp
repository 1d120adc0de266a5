// The ten built-in grok pattern packs, with fixed ids.

#include "storage/grok_library_store.hpp"

namespace tarnwick::storage {

namespace {

// One pack as the table spells it. The text members are views of string literals, which live as
// long as the program, so a view stays valid after the row that holds it is gone. rows() fills the
// members by position, and the first four share one type, so two swapped texts would still
// compile.
struct PackRow {
    // The digits are hexadecimal: the ninth pack ends in 09 and the tenth in 0a.
    std::string_view id;
    std::string_view name;
    // Comes before the description in a row, as in "Cloud" and then "Patterns for AWS service logs
    // (S3, ELB, CloudFront)".
    std::string_view category;
    std::string_view description;
    // Holds nullopt for the Multiline and Java packs, which carry no notes.
    std::optional<std::string_view> usage_notes;
    // A pattern may name another one of its pack, and in this table the named one stands above its
    // user. HTTPD_COMBINEDLOG builds on HTTPD_COMMONLOG, which builds on HTTPDUSER, so renaming a
    // pattern means changing the references to it as well.
    std::vector<log_parser::NamedPattern> patterns;
};

// Builds a fresh table on each call. The unnamed namespace keeps this rows() apart from the
// function of the same name behind the built-in processors. Some patterns, such as NESTJS and
// MYSQL_ERROR, are also written out in full in that other table; they are separate copies, and
// changing one leaves the other as it was.
std::vector<PackRow> rows() {
    return {
        {"30000000-0000-0000-0000-000000000001",
         "Multiline Patterns",
         "Multiline",
         "Patterns for matching content that spans multiple lines",
         std::nullopt,
         {{"GREEDYDATA_MULTILINE", R"~((.|\r|\n)*)~"}, {"GREEDYMULTILINE", R"~((.|\n)*)~"}}},
        {"30000000-0000-0000-0000-000000000002",
         "Java Patterns",
         "Java",
         "Patterns for parsing Java stack traces and class names",
         std::nullopt,
         {{"JAVACLASS", R"~((?:[a-zA-Z$_][a-zA-Z$_0-9]*\.)*[a-zA-Z$_][a-zA-Z$_0-9]*)~"},
          {"JAVAFILE", R"~([a-zA-Z$_0-9]+\.java)~"},
          {"JAVAMETHOD", R"~((?:<(?:cl)?init>|[a-zA-Z$_][a-zA-Z$_0-9]*))~"},
          {"JAVASTACKTRACEPART",
           R"~(at %{JAVACLASS:class}\.%{JAVAMETHOD:method}\(%{JAVAFILE:file}(?::%{INT:line})?\))~"}}},
        {"30000000-0000-0000-0000-000000000003",
         "AWS Patterns",
         "Cloud",
         "Patterns for AWS service logs (S3, ELB, CloudFront)",
         "Use with AWS ELB, S3, and CloudFront access logs.",
         {{"S3_REQUEST_LINE",
           R"~((?:%{WORD:method} %{NOTSPACE:uri}(?: HTTP/%{NUMBER:http_version})?))~"},
          {"ELB_URIHOST", R"~(%{IPORHOST:host}(?::%{POSINT:port})?)~"},
          {"ELB_URIPATHQUERY", R"~(%{URIPATH:path}(?:\?%{URIQUERY:query})?)~"},
          {"ELB_URI",
           R"~(%{URIPROTO:scheme}://(?:%{USER:user}(?::[^@]*)?@)?(?:%{ELB_URIHOST})?(?:%{ELB_URIPATHQUERY})?)~"},
          {"ELB_REQUEST_LINE",
           R"~((?:%{WORD:method} %{ELB_URI:uri}(?: HTTP/%{NUMBER:http_version})?))~"},
          {"CLOUDFRONT_EDGE_LOCATION", R"~([A-Z]{3}[0-9]{1,2}(?:-[A-Z0-9]{2})?)~"}}},
        {"30000000-0000-0000-0000-000000000004",
         "Apache HTTPD Patterns",
         "Web Servers",
         "Patterns for Apache/NGINX web server logs",
         "Core patterns for Apache and NGINX access/error logs.",
         {{"HTTPDUSER", R"~(%{EMAILADDRESS}|%{USER})~"},
          {"HTTPDERROR_DATE", R"~(%{DAY} %{MONTH} %{MONTHDAY} %{TIME} %{YEAR})~"},
          {"HTTPD_COMMONLOG",
           R"~(%{IPORHOST:client_ip} (?:-|%{HTTPDUSER:ident}) (?:-|%{HTTPDUSER:auth}) \[%{HTTPDATE:timestamp}\] "(?:%{WORD:method} %{NOTSPACE:request}(?: HTTP/%{NUMBER:http_version})?|%{DATA})" (?:-|%{INT:status}) (?:-|%{INT:bytes}))~"},
          {"HTTPD_COMBINEDLOG",
           R"~(%{HTTPD_COMMONLOG} "(?:-|%{DATA:referrer})" "(?:-|%{DATA:user_agent})")~"},
          {"HTTPD20_ERRORLOG",
           R"~(\[%{HTTPDERROR_DATE:timestamp}\] \[%{LOGLEVEL:level}\] (?:\[client %{IPORHOST:client_ip}\] )?%{GREEDYDATA:message})~"},
          {"HTTPD24_ERRORLOG",
           R"~(\[%{HTTPDERROR_DATE:timestamp}\] \[(?:%{WORD:module})?:%{LOGLEVEL:level}\] \[pid %{POSINT:pid}(?::tid %{INT:tid})?\](?:.*)? %{GREEDYDATA:message})~"}}},
        {"30000000-0000-0000-0000-000000000005",
         "HAProxy Patterns",
         "Load Balancers",
         "Patterns for HAProxy load balancer logs",
         "Use with HAProxy HTTP and TCP mode logs.",
         {{"HAPROXYTIME", R"~((?!<[0-9])%{HOUR}:%{MINUTE}(?::%{SECOND})(?![0-9]))~"},
          {"HAPROXYDATE", R"~(%{MONTHDAY}/%{MONTH}/%{YEAR}:%{HAPROXYTIME}.%{INT})~"},
          {"HAPROXYCAPTUREDREQUESTHEADERS", R"~(%{DATA:captured_request_headers})~"},
          {"HAPROXYCAPTUREDRESPONSEHEADERS", R"~(%{DATA:captured_response_headers})~"}}},
        {"30000000-0000-0000-0000-000000000006",
         "Syslog Patterns",
         "System",
         "Extended patterns for syslog parsing",
         "RFC 5424 structured syslog patterns.",
         {{"SYSLOG5424PRINTASCII", R"~([!-~]+)~"},
          {"SYSLOG5424PRI", R"~(<%{NONNEGINT:priority}>)~"},
          {"SYSLOG5424SD", R"~(\[%{DATA}\]+)~"},
          {"SYSLOG5424BASE",
           R"~(%{SYSLOG5424PRI}%{NONNEGINT:version} +(?:%{TIMESTAMP_ISO8601:timestamp}|-) +(?:%{IPORHOST:host}|-) +(?:%{SYSLOG5424PRINTASCII:program}|-) +(?:%{SYSLOG5424PRINTASCII:pid}|-) +(?:%{SYSLOG5424PRINTASCII:msgid}|-))~"},
          {"SYSLOG5424LINE",
           R"~(%{SYSLOG5424BASE} +(?:%{SYSLOG5424SD:structured_data}|-|) +%{GREEDYDATA:message})~"}}},
        {"30000000-0000-0000-0000-000000000007",
         "Database Patterns",
         "Databases",
         "Patterns for PostgreSQL, MySQL, and Redis logs",
         "Common database server log patterns.",
         {{"POSTGRESQL",
           R"~(%{DATESTAMP:timestamp} %{TZ:timezone} %{DATA:user} %{GREEDYDATA:connection_id} %{POSINT:pid})~"},
          {"MYSQL_ERROR",
           R"~(%{TIMESTAMP_ISO8601:timestamp} %{NUMBER:thread_id} \[%{LOGLEVEL:level}\] \[%{DATA:error_code}\] \[%{DATA:subsystem}\] %{GREEDYDATA:message})~"},
          {"REDIS",
           R"~(%{POSINT:pid}:%{WORD:role} %{MONTHDAY} %{MONTH} %{YEAR} %{TIME} %{DATA:level} %{GREEDYDATA:message})~"}}},
        {"30000000-0000-0000-0000-000000000008",
         "Container Patterns",
         "Containers",
         "Patterns for Kubernetes and Docker logs",
         "Patterns for container runtime and orchestration logs.",
         {{"KUBERNETES_CRI",
           R"~(^(?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z?) (?P<stream>stdout|stderr) (?P<flag>[FP]) (?P<content>.*)$)~"},
          {"DOCKER_COMPOSE_PREFIX", R"~(%{DATA:container} +\| %{GREEDYDATA:message})~"},
          {"K8S_POD_NAME", R"~([a-z0-9]([-a-z0-9]*[a-z0-9])?)~"},
          {"K8S_NAMESPACE", R"~([a-z0-9]([-a-z0-9]*[a-z0-9])?)~"}}},
        {"30000000-0000-0000-0000-000000000009",
         "Go Logging Patterns",
         "Go",
         "Patterns for Go standard library and popular loggers",
         "Patterns for Go slog, logrus, and Gin framework.",
         {{"GO_SLOG_TEXT",
           R"~(time=%{TIMESTAMP_ISO8601:timestamp} level=%{LOGLEVEL:level} msg=%{QS:message})~"},
          {"GO_LOGRUS",
           R"~(time="%{TIMESTAMP_ISO8601:timestamp}" level=%{LOGLEVEL:level} msg="%{DATA:message}")~"},
          {"GIN_ACCESS",
           R"~(\[GIN\] %{TIMESTAMP_ISO8601:timestamp} \| %{NUMBER:status} \| +%{DATA:latency} \| +%{IP:client_ip} \| %{WORD:method} +"%{URIPATHPARAM:path}")~"}}},
        {"30000000-0000-0000-0000-00000000000a",
         "Node.js Logging Patterns",
         "Node.js",
         "Patterns for Node.js logging libraries",
         "Patterns for NestJS, Morgan, and Winston loggers.",
         {{"NESTJS",
           R"~(\[Nest\] %{NUMBER:pid} +- %{TIMESTAMP_ISO8601:timestamp} +%{LOGLEVEL:level} \[%{DATA:context}\] %{GREEDYDATA:message})~"},
          {"MORGAN_COMBINED",
           R"~(%{IPORHOST:remote_addr} - %{DATA:remote_user} \[%{HTTPDATE:timestamp}\] "%{WORD:method} %{URIPATHPARAM:request} HTTP/%{NUMBER:http_version}" %{NUMBER:status} %{NUMBER:bytes} "%{DATA:referrer}" "%{DATA:user_agent}")~"},
          {"WINSTON_SIMPLE", R"~(%{LOGLEVEL:level}: %{GREEDYDATA:message})~"}}},
    };
}

}  // namespace

// Turns the table into packs that own their text, in table order. It reads no state of the store,
// so its result depends on the table and on now alone.
std::vector<log_parser::GrokPatternPack> GrokLibraryStore::built_in_packs(Timestamp now) {
    std::vector<log_parser::GrokPatternPack> packs;
    // The temporary vector lives until the loop ends, and the non-const reference lets the body
    // move parts out of a row.
    for (PackRow& row : rows()) {
        log_parser::GrokPatternPack pack;
        // The result of parse is dereferenced without a test, so an id in the table has to be a
        // well-formed UUID.
        pack.id = *Uuid::parse(row.id);
        pack.name = std::string(row.name);
        pack.description = std::string(row.description);
        pack.category = std::string(row.category);
        // Moving is fine here because the row is not read for its patterns again and the table is
        // dropped after the loop.
        pack.patterns = std::move(row.patterns);
        pack.is_built_in = true;
        // Both times take the same now, so a new pack has equal creation and update times, and the
        // packs of one call share them.
        pack.created_at = now;
        pack.updated_at = now;
        // Without notes the member keeps its default value rather than receiving a blank text.
        if (row.usage_notes)
            pack.usage_notes = std::string(*row.usage_notes);
        packs.push_back(std::move(pack));
    }
    return packs;
}

}  // namespace tarnwick::storage
