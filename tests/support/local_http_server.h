#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for one test: every GET gets the response set last, or
// none at all (the connection stays open and silent until the server stops). It records the
// request lines and headers it received.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::support {

class LocalHttpServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        bool silent = false;                   // accept, read the request, never answer
        bool sendLength = true;                // false: the body ends when the connection closes
        std::vector<std::string> extraHeaders; // whole header lines, without the line end

        static Response with(int status, std::string contentType, std::string body) {
            Response response;
            response.status = status;
            response.contentType = std::move(contentType);
            response.body = std::move(body);
            return response;
        }
        static Response json(std::string body) {
            return with(200, "application/json", std::move(body));
        }
        static Response silence() {
            Response response;
            response.silent = true;
            return response;
        }
        Response withoutLength() && {
            sendLength = false;
            return std::move(*this);
        }
        Response withHeader(std::string line) && {
            extraHeaders.push_back(std::move(line));
            return std::move(*this);
        }
    };

    // Listens on a free port of 127.0.0.1 and serves on a thread of its own.
    LocalHttpServer();
    // Closes every connection (ending silent ones) and joins the thread.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path = "/latest.json") const;

    void setResponse(Response response);
    // A 200 response with this JSON body.
    void setJson(std::string body);

    // The requests served so far, each as its request line and header lines.
    std::vector<std::string> requests() const;
    int requestCount() const;

private:
    void serve();
    void handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex mutex_;
    Response response_;
    std::vector<std::string> requests_;
    std::vector<int> openConnections_;
    std::thread thread_;
};

} // namespace driftwell::support
