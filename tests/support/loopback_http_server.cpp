/*
 * Serves HTTP on the loopback address. The constructor binds a port the kernel chooses and starts
 * an accept thread; Serve gives each connection its own handler thread; Handle reads one request,
 * stores its head and body under the mutex and answers by method and path prefix. The destructor
 * sets stopping_, wakes and joins the accept thread, then joins every handler.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Loops because send may take only part of the data; MSG_NOSIGNAL makes a closed peer an error
// return rather than SIGPIPE, and an error or zero ends with false.
bool SendAll(int fd, const char *data, size_t size) {
    while (size) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendText(int fd, const std::string &text) {
    return SendAll(fd, text.data(), text.size());
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port zero in the zeroed address lets the kernel pick a free port, which getsockname then
    // reads back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so the listener and port_ are ready before Serve runs.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    // Serve rechecks stopping_ after each poll of at most 50 ms, and /slow handlers check it
    // between bytes, so both joins can end.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    // The accept loop has ended, so the list no longer grows.
    for (std::thread &handler : handlers_)
        handler.join();
    close(listener_);
}

std::string LoopbackHttpServer::Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackHttpServer::LastHead() {
    std::lock_guard lock(mutex_);
    return lastHead_;
}

std::string LoopbackHttpServer::LastBody() {
    std::lock_guard lock(mutex_);
    return lastBody_;
}

void LoopbackHttpServer::Serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        // Each accepted connection gets its own thread, which closes the socket once Handle
        // returns.
        std::lock_guard lock(mutex_);
        handlers_.emplace_back([this, client] {
            Handle(client);
            close(client);
        });
    }
}

void LoopbackHttpServer::Handle(int client) {
    std::string request;
    char buffer[4096];
    size_t headEnd;
    // Reads until the blank line that ends the head; bytes past it in the same reads are the start
    // of the body.
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::string head = request.substr(0, headEnd);
    std::string body = request.substr(headEnd + 4);
    size_t lengthAt = head.find("Content-Length: ");
    // Only the exact "Content-Length: " spelling is found; without it no more body is read. With
    // "Content-Length: 5" and two body bytes already read, the loop waits for three more.
    size_t wanted = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 16));
    while (body.size() < wanted) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        body.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        lastHead_ = head;
        lastBody_ = body;
    }
    // From "GET /big?n=10 HTTP/1.1" the path is "/big?n=10", the text between the first two
    // spaces.
    std::string path = head.substr(head.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    // Checked before the path, so a POST to any path echoes its body.
    if (head.rfind("POST", 0) == 0) {
        SendText(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
    } else if (path.rfind("/404", 0) == 0) {
        SendText(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    } else if (path.rfind("/nolength", 0) == 0) {
        SendText(client, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody without length");
    } else if (path.rfind("/slow", 0) == 0) {
        // Announces 100000 bytes but sends at most 200, one every 50 ms, so a client sees a slow,
        // short body.
        SendText(client, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 200 && !stopping_; ++i) {
            if (!SendText(client, "x"))
                return;
            usleep(50000);
        }
    } else if (path.rfind("/big", 0) == 0) {
        // Reads the number after "n="; "/big?n=70000" sends one 65536-byte chunk, then 4464 bytes.
        size_t size = std::stoull(path.substr(path.find("n=") + 2));
        SendText(client,
                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n");
        std::vector<char> chunk(1 << 16, 'b');
        while (size) {
            size_t n = std::min(size, chunk.size());
            if (!SendAll(client, chunk.data(), n))
                return;
            size -= n;
        }
    } else {
        std::string text = "body of " + path;
        SendText(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\nConnection: close\r\n\r\n" + text);
    }
}
