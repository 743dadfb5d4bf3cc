// The workbench's HTTP server: see server.hpp.
#include "server.hpp"

#include <utility>  // before Asio: its headers of this version use std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <set>

namespace ost::desk {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One open event stream: the messages wait in order and go out one write at a time.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  explicit EventStream(tcp::socket socket) : socket_(std::move(socket)) {}
  // The object must already be owned by a shared_ptr, or shared_from_this() throws. The handlers
  // hold that pointer, which keeps the stream alive while a read or write is pending.
  void start(std::function<void(EventStream*)> on_close) {
    on_close_ = std::move(on_close);
    // Written by hand with no Content-Length, as the stream has no known end. The line that starts
    // with a colon is a comment in the event format, which the browser skips.
    send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: keep-alive\r\n\r\n: ostdesk events\n\n");
    // Reading only to notice that the page went away.
    auto self = shared_from_this();
    // A single read: an error and arriving bytes both end the stream, since a page has nothing to
    // send here.
    socket_.async_read_some(asio::buffer(sink_),
                            [self](beast::error_code, std::size_t) { self->close(); });
  }
  void send(std::string text) {
    if (closed_) return;
    queue_.push_back(std::move(text));
    // A size of 1 means no write was in flight. Of two sends in a row, the first starts writing
    // and the second makes the size 2 and waits for the first's handler.
    if (queue_.size() == 1) write_next();
  }
  // The flag makes this run once: closing the socket also aborts the pending read or write, whose
  // handler calls close() again.
  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (on_close_) on_close_(this);
  }

 private:
  void write_next() {
    auto self = shared_from_this();
    // The buffer points into the front string, so that string stays queued until the write is
    // done; push_back on a deque leaves it in place.
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->queue_.pop_front();
                        if (!self->queue_.empty()) self->write_next();
                      });
  }
  tcp::socket socket_;
  std::deque<std::string> queue_;
  char sink_[64];
  bool closed_ = false;
  std::function<void(EventStream*)> on_close_;
};

}  // namespace

struct Server::Impl {
  // Declared first, so destroyed last: the acceptor and the streams' sockets are bound to it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string error;
  // Null until run() sets it; the handlers that use it run inside io.run().
  Desk* desk = nullptr;
  std::set<std::shared_ptr<EventStream>> streams;

  // One accept is pending at a time and each success starts the next. An error, such as the abort
  // when stop_all() closes the acceptor, ends the chain.
  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::make_shared<Connection>(std::move(socket)));
      accept();
    });
  }

  // Shared by the handlers of one connection, which keep it alive. The buffer outlasts a request
  // because it may already hold bytes of the next; the parser takes one message and is made anew.
  struct Connection {
    explicit Connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
  };

  void serve(std::shared_ptr<Connection> c) {
    c->parser.emplace();
    c->parser->header_limit(16 * 1024);
    c->parser->body_limit(kBodyLimit);
    // This deadline covers reading the request and writing its answer, and it also ends a
    // kept-open connection that stays idle.
    c->stream.expires_after(std::chrono::minutes(2));
    http::async_read(c->stream, c->buffer, *c->parser,
                     [this, c](beast::error_code ec, std::size_t) { on_request(c, ec); });
  }

  void on_request(const std::shared_ptr<Connection>& c, beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted) {
      // The client left or the deadline passed, so there is nobody to answer.
      beast::error_code ignored;
      c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    if (ec) {
      // Malformed or too large: answered once, then the connection ends.
      const bool too_large = ec == http::error::body_limit || ec == http::error::header_limit;
      Response r{too_large ? 413 : 400,
                 "application/json",
                 too_large ? R"({"error":"the request is too large"})"
                           : R"({"error":"malformed request"})",
                 {}};
      return write(c, r, false);
    }
    const auto& req = c->parser->get();
    Request request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    request.host = std::string(req[http::field::host]);
    // Set only if the header is there, while the other fields become empty strings when theirs is
    // missing.
    if (req.find(http::field::origin) != req.end())
      request.origin = std::string(req[http::field::origin]);
    request.cookie = std::string(req[http::field::cookie]);
    request.token_header = std::string(req["X-Ostdesk-Token"]);
    request.body = req.body();
    if (Desk::is_events(request)) {
      // Checked while the connection can still carry an ordinary answer; release_socket() below
      // takes the socket, and the deadline with it, away from the stream.
      if (auto refused = desk->check(request)) return write(c, *refused, false);
      auto stream = std::make_shared<EventStream>(c->stream.release_socket());
      streams.insert(stream);
      // The callback gets a raw pointer, so a stream holds no shared_ptr to itself; the set is
      // therefore searched by address.
      stream->start([this](EventStream* gone) {
        for (auto it = streams.begin(); it != streams.end(); ++it)
          if (it->get() == gone) {
            streams.erase(it);
            break;
          }
      });
      return;
    }
    const Response r = desk->handle(request);
    // quit_asked() is read after handle(), so the request that asks to quit already closes its own
    // connection.
    write(c, r, req.keep_alive() && !desk->quit_asked());
  }

  void write(const std::shared_ptr<Connection>& c, const Response& r, bool keep_alive) {
    auto& res = c->response;
    // Clears the headers left from the previous answer on a kept-open connection. The answer is
    // copied into the Connection because `r` may be gone before the write ends.
    res = {};
    res.version(11);
    res.result(static_cast<http::status>(r.status));
    res.set(http::field::server, "ostdesk");
    res.set(http::field::content_type, r.content_type);
    res.set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : r.headers)
      res.set(name, value);
    res.body() = r.body;
    res.keep_alive(keep_alive);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    res.prepare_payload();
    http::async_write(c->stream, res, [this, c, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        beast::error_code ignored;
        c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        // Stopping waits for this write to end, so the page gets the reply to its request to quit.
        if (desk->quit_asked()) stop_all();
        return;
      }
      serve(c);
    });
  }

  void stop_all() {
    beast::error_code ignored;
    acceptor.close(ignored);
    // A copy, because each close() erases its stream from `streams` and would invalidate the
    // loop's iterator.
    auto all = streams;
    for (const auto& s : all)
      s->close();
    io.stop();
  }
};

// Each step runs only if those before it succeeded, so `ec` keeps the first failure.
Server::Server(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  beast::error_code ec;
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) impl_->error = ec.message();
}

Server::~Server() = default;

bool Server::valid() const {
  return impl_->error.empty() && impl_->acceptor.is_open();
}

const std::string& Server::error() const {
  return impl_->error;
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  const auto at = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : at.port();
}

void Server::run(Desk& desk) {
  impl_->desk = &desk;
  desk.on_job_change([this](const std::string& json) {
    // From the session's worker: the streams belong to the network thread.
    asio::post(impl_->io, [this, text = "data: " + json + "\n\n"] {
      for (const auto& s : impl_->streams)
        s->send(text);
    });
  });
  asio::signal_set signals(impl_->io, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->stop_all();
  });
  impl_->accept();
  impl_->io.run();
  // Detached before returning, so later job changes are not posted to a loop that has ended.
  desk.on_job_change({});
}

// Posted so that stop_all() runs on the network thread. Called before run(), it waits in the queue
// and ends run() soon after it starts.
void Server::stop() {
  asio::post(impl_->io, [this] { impl_->stop_all(); });
}

}  // namespace ost::desk
