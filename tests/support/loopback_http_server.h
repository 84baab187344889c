// A small HTTP/1.1 server on 127.0.0.1 for download tests. Routes:
// "/404..." answers 404; "/nolength..." sends the body without Content-Length
// and closes; "/slow..." announces a long body and sends it slowly; "/big?n=N"
// sends N bytes; POST echoes the request body; any other GET sends
// "body of <path>". The last request's head and body are kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    int Port() const { return port_; }
    std::string Url(const std::string &path) const; // http://127.0.0.1:port + path
    std::string LastHead();
    std::string LastBody();

private:
    void Serve();
    void Handle(int client);
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> handlers_; // joined when the server ends
    std::mutex mutex_;
    std::string lastHead_, lastBody_;
};
