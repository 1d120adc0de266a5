/*
 * Construction makes a key and a self-signed certificate, binds a free port and starts the thread.
 * That thread takes connections strictly one after another: handshake, request head, count, reply,
 * close. Routes and request counts are shared with the test under a mutex, so routes can be added
 * or replaced while the server runs; a path without a route gets a 404. The stop flag is atomic
 * and is looked at between connections.
 */
#pragma once
// A loopback HTTPS server for tests: a certificate for 127.0.0.1 made when it
// starts (its PEM file is the one certificate a client should trust), one
// thread that answers one request per connection from a table of routes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/scoped_temp_dir.hpp"

namespace tarnwick::testing {

class HttpsServer {
  public:
    struct Route {
        int status = 200;
        std::string body;
        /// Sends only this many bytes of the body while announcing all of
        /// it, then drops the connection: a download cut short.
        std::size_t cut_after = std::string::npos;
        /// Announces no length: the body ends with the connection.
        bool without_length = false;
    };

    HttpsServer() {
        // A client that hangs up mid-answer (a refused download) makes the
        // write fail; it must not end the test process with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        // Has to precede the thread, which builds each TLS session from context_.
        make_certificate();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
            ::listen(listener_, 16))
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        // Binding with port zero let the kernel choose, so the real number is read back for host()
        // and url().
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread uses both the listener and the TLS context, so it is joined before either is
    // released. The join takes up to one 50 ms poll when idle, longer when a client is being
    // served.
    ~HttpsServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Replaces an earlier route for the same path; the count of its requests carries on.
    void route(const std::string& path, Route r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }
    /// "127.0.0.1:PORT"
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + host() + path; }
    // The file holds the certificate alone; the private key stays in memory.
    std::string ca_file() const { return (dir_ / "server.pem").string(); }
    // operator[] inserts a zero for a path nobody asked for, which is why this method is not
    // const.
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return counts_[path];
    }

  private:
    void make_certificate() {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        // The version field counts from zero, so 2 means X.509 v3, the version that allows
        // extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Validity begins a minute in the past, so a clock that reads slightly early still accepts
        // the certificate; it ends after 24 hours.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name: the certificate is self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // Clients match an IP address against the alternative name entries, so the common name
        // alone would not do. CA:TRUE lets the certificate serve as its own trust anchor.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            // X509_add_ext stores a copy, so the extension is freed right after.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // The signature covers the names, dates, key and extensions, so signing comes after all of
        // them are set.
        X509_sign(cert, key, EVP_sha256());
        if (FILE* f = std::fopen(ca_file().c_str(), "w")) {
            PEM_write_X509(f, cert);
            std::fclose(f);
        }
        context_ = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, so the local ones can
        // be released below.
        SSL_CTX_use_certificate(context_, cert);
        SSL_CTX_use_PrivateKey(context_, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Limits each receive to 5 s, the handshake included; otherwise one silent client
            // would hold up the single thread for good.
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            // A client that rejects the certificate during the handshake never reaches answer(),
            // so its attempt isn't counted.
            if (SSL_accept(ssl) == 1)
                answer(ssl);
            SSL_free(ssl);
            ::close(fd);
        }
    }

    void answer(SSL* ssl) {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line after the headers, or until 64 KiB have come without one. A
        // request body plays no part in the answer.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // For "GET /a HTTP/1.1" the first space is at 3, so start is 4; the next space is at 6 and
        // the path is the 2 characters "/a". A query string would count as part of the path.
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Route r{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so requests for unknown paths show up in requests() too.
            ++counts_[path];
            if (auto found = routes_.find(path); found != routes_.end())
                r = found->second;
        }
        std::string reply =
            "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
        if (!r.without_length)
            reply += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        // With a body of 100 bytes and cut_after 40, the header announces 100 and 40 are sent. The
        // default, npos, is reduced to the body's size and sends it whole.
        reply +=
            "Connection: close\r\n\r\n" + r.body.substr(0, std::min(r.cut_after, r.body.size()));
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        // The TLS closing message marks a proper end, which matters most when no length was
        // announced. A cut reply skips it, so the client sees the stream break off.
        if (r.cut_after == std::string::npos)
            SSL_shutdown(ssl);
    }

    ScopedTempDir dir_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> counts_;
    std::thread thread_;
};

}  // namespace tarnwick::testing
