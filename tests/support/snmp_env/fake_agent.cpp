/*
 * Runs a UDP SNMP responder on a thread of its own. The constructor binds the socket, opens a wake
 * pipe and starts run(). run() polls the socket and the pipe, decodes each datagram and passes it
 * to handle(). handle(), while holding mu_, records the request, takes the next scripted action
 * list (or the defaults) and builds the answer from objects_; it then carries out the actions with
 * the lock released. The destructor writes to the pipe to end the thread and joins it. The fake::
 * functions only fill in Action fields, and every other public member reads or writes the shared
 * state under mu_.
 */
#include "fake_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace morva::test {

namespace fake {

// A default Action has kind kAnswer and no other field set.
Action answer() { return Action{}; }
Action answer_from(const std::string& address) { return from(answer(), address); }
Action stale_id(int delta) {
  Action a;
  a.kind = Action::Kind::kStaleId;
  a.id_delta = delta;
  return a;
}
Action garbage(std::size_t bytes) {
  Action a;
  a.kind = Action::Kind::kGarbage;
  a.size = bytes;
  return a;
}
Action truncated(std::size_t keep) {
  Action a;
  a.kind = Action::Kind::kTruncated;
  a.size = keep;
  return a;
}
Action oversize(std::size_t total) {
  Action a;
  a.kind = Action::Kind::kOversize;
  a.size = total;
  return a;
}
Action error(std::int32_t status, std::int32_t index) {
  Action a;
  a.kind = Action::Kind::kError;
  a.error_status = status;
  a.error_index = index;
  return a;
}
Action raw(wire::Bytes bytes) {
  Action a;
  a.kind = Action::Kind::kRaw;
  a.raw = std::move(bytes);
  return a;
}
Action delay(int ms) {
  Action a;
  a.kind = Action::Kind::kDelay;
  a.delay_ms = ms;
  return a;
}
Action padded(int length_bytes, int integer_bytes) {
  Action a;
  a.kind = Action::Kind::kPadded;
  a.padding = {length_bytes, integer_bytes};
  return a;
}
Action echo() {
  Action a;
  a.kind = Action::Kind::kEcho;
  return a;
}
// Takes the Action by value and returns the copy with its source address set, so the function can
// wrap any other action, as answer_from does.
Action from(Action a, const std::string& address) {
  a.from = address;
  return a;
}

}  // namespace fake

namespace {

// Accepts only numeric literals, trying IPv4 first and then IPv6, so a host name such as
// "localhost" returns false; ss is zeroed first so the fields not set stay zero.
bool make_sockaddr(const std::string& address, std::uint16_t port, sockaddr_storage& ss, socklen_t& len) {
  ss = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Returns -1 if the address does not parse, if socket() fails or if bind() fails, closing the
// socket in the last case; SO_BROADCAST is always set, while SO_REUSEADDR is set only when asked.
int bound_socket(const std::string& address, std::uint16_t port, bool reuse) {
  sockaddr_storage ss;
  socklen_t len;
  if (!make_sockaddr(address, port, ss, len)) return -1;
  int fd = socket(ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Returns the address as text and writes the port through the reference; any family other than
// AF_INET is read as IPv6.
std::string peer_text(const sockaddr_storage& ss, std::uint16_t& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  return buf;
}

// Parses whitespace-separated hex tokens, e.g. "0a ff 1" gives {0x0A, 0xFF, 0x01}; std::stoul
// throws on a token that is not hex, and the cast keeps only the low byte of each value.
wire::Bytes hex_bytes(const std::string& text) {
  std::istringstream in(text);
  std::string tok;
  wire::Bytes out;
  while (in >> tok) out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
  return out;
}

}  // namespace

// Maps the fixture's type word to a wire value, and any type word not listed becomes an octet
// string of the value text itself; numeric types throw through std::stoll or std::stoul when the
// text is not a number.
wire::Value fixture_value(const FixtureEntry& e) {
  const std::string& t = e.type;
  if (t == "integer") return wire::integer(std::stoll(e.value));
  if (t == "unsigned" || t == "gauge") return wire::unsigned_value(wire::kGauge32, static_cast<std::uint32_t>(std::stoul(e.value)));
  if (t == "counter") return wire::unsigned_value(wire::kCounter32, static_cast<std::uint32_t>(std::stoul(e.value)));
  if (t == "timeticks") return wire::unsigned_value(wire::kTimeTicks, static_cast<std::uint32_t>(std::stoul(e.value)));
  // Writes the 8 bytes big-endian, then drops each leading zero byte whose next byte has its high
  // bit clear, giving the minimal BER form: 300 becomes {0x01, 0x2C}, 200 keeps {0x00, 0xC8} so it
  // does not read as negative, and 0 becomes {0x00}.
  if (t == "counter64") {
    std::uint64_t v = std::stoull(e.value);
    wire::Value out{wire::kCounter64, {}};
    for (int shift = 56; shift >= 0; shift -= 8) out.content.push_back(static_cast<std::uint8_t>(v >> shift));
    while (out.content.size() > 1 && out.content[0] == 0 && !(out.content[1] & 0x80)) out.content.erase(out.content.begin());
    return out;
  }
  if (t == "objectid") return wire::object_id(e.value);
  if (t == "ipaddress") {
    auto o = wire::oid(e.value);
    return wire::ip_address(static_cast<std::uint8_t>(o[0]), static_cast<std::uint8_t>(o[1]),
                            static_cast<std::uint8_t>(o[2]), static_cast<std::uint8_t>(o[3]));
  }
  if (t == "octet") return wire::Value{wire::kOctetString, hex_bytes(e.value)};
  if (t == "opaque") return wire::Value{wire::kOpaque, hex_bytes(e.value)};
  return wire::octets(e.value);
}

// getsockname reads back the bound port, so a requested port of 0 yields the port the kernel
// chose. The thread starts last, so run() sees fd_ and wake_ already set.
FakeAgent::FakeAgent(FakeAgentOptions options) : options_(std::move(options)) {
  fd_ = bound_socket(options_.address, options_.port, options_.reuse_address);
  if (fd_ < 0)
    throw std::runtime_error("fake agent cannot bind " + options_.address + ":" + std::to_string(options_.port) + ": " +
                             std::strerror(errno));
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  peer_text(ss, port_);
  // A constructor that throws does not run the destructor, so the socket has to be closed here.
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(fd_);
    throw std::runtime_error("pipe failed");
  }
  thread_ = std::thread([this] { run(); });
}

// The byte written to the pipe wakes poll() in run(), which then returns. Joining before closing
// the descriptors keeps the thread from polling one that is already closed.
FakeAgent::~FakeAgent() {
  if (wake_[1] >= 0) {
    char c = 'x';
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

// Replaces any value already stored under that OID.
void FakeAgent::set(const std::string& oid, wire::Value value) {
  std::lock_guard<std::mutex> lock(mu_);
  objects_[wire::oid(oid)] = std::move(value);
}

// Merges the fixture into the table; a later entry with the same OID overwrites an earlier one.
void FakeAgent::serve(const FixtureData& data) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& e : data.entries()) objects_[e.oid] = fixture_value(e);
}

// Resets script_pos_, so the first list applies to the next request that arrives, whatever came
// before.
void FakeAgent::script(std::vector<std::vector<fake::Action>> per_request) {
  std::lock_guard<std::mutex> lock(mu_);
  script_ = std::move(per_request);
  script_pos_ = 0;
}

void FakeAgent::set_default(std::vector<fake::Action> actions) {
  std::lock_guard<std::mutex> lock(mu_);
  default_ = std::move(actions);
}

std::vector<FakeAgent::Received> FakeAgent::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

// Counts every datagram received, undecodable ones included; handle() notifies cv_ after recording
// each one.
bool FakeAgent::wait_for_requests(std::size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
}

// The 64 KiB buffer holds any UDP datagram. A readable wake pipe or a poll() error ends the loop,
// EINTR retries, and a failed recvfrom() is skipped.
void FakeAgent::run() {
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    ssize_t got = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peer_len);
    if (got < 0) continue;
    Received r;
    r.from = peer_text(peer, r.from_port);
    r.bytes.assign(buf.begin(), buf.begin() + got);
    r.message = wire::decode(r.bytes);
    handle(r, &peer, peer_len);
  }
}

// Called only from handle() with mu_ held. It copies the request, turns it into a Response with
// zeroed error fields and fills the bindings from objects_; a v3 request that carries an engine ID
// is handled like v2c after its header fields are set.
std::optional<wire::Message> FakeAgent::build_answer(const wire::Message& req) {
  wire::Message a = req;
  a.pdu_type = wire::kResponse;
  a.error_status = 0;
  a.error_index = 0;
  if (req.version == 3) {
    a.v3.flags = 0;
    a.v3.boots = 1;
    a.v3.time = 1;
    if (req.v3.engine_id.empty()) {
      // The engine-ID probe: a Report of usmStatsUnknownEngineIDs.
      a.pdu_type = 0xA8;
      a.v3.engine_id = std::string("\x80\x00\x7E\xA9\x04", 5) + "fake";
      a.varbinds = {{wire::oid("1.3.6.1.6.3.15.1.1.4.0"), wire::unsigned_value(wire::kCounter32, 1)}};
      return a;
    }
  }
  const bool v1 = req.version == 0;
  // Only the first failure is kept, and its index counts from 1, e.g. a missing second binding
  // gives error_index 2.
  auto fail = [&](std::size_t i, std::int32_t status) {
    if (a.error_status == 0) {
      a.error_status = status;
      a.error_index = static_cast<std::int32_t>(i + 1);
    }
  };
  for (std::size_t i = 0; i < a.varbinds.size(); ++i) {
    auto& vb = a.varbinds[i];
    if (req.pdu_type == wire::kGet) {
      auto it = objects_.find(vb.oid);
      if (it != objects_.end())
        vb.value = it->second;
      else if (v1)
        fail(i, wire::kNoSuchName);
      else
        vb.value = wire::Value{wire::kNoSuchObject, {}};
    } else if (req.pdu_type == wire::kGetNext || req.pdu_type == wire::kGetBulk) {
      // GETNEXT and GETBULK both take one step per binding to the first stored OID after it, so
      // the GETBULK repetition fields have no effect here.
      auto it = objects_.upper_bound(vb.oid);
      if (it != objects_.end()) {
        vb.oid = it->first;
        vb.value = it->second;
      } else if (v1) {
        fail(i, wire::kNoSuchName);
      } else {
        vb.value = wire::Value{wire::kEndOfMibView, {}};
      }
    } else if (req.pdu_type == wire::kSet) {
      // A SET needs an existing object and a value with the same tag. Bindings are checked and
      // written one at a time, so a failing binding does not undo those already written.
      auto it = objects_.find(vb.oid);
      if (it == objects_.end())
        fail(i, v1 ? wire::kNoSuchName : 17 /* notWritable */);
      else if (it->second.tag != vb.value.tag)
        fail(i, v1 ? wire::kBadValue : 7 /* wrongType */);
      else
        it->second = vb.value;
    } else {
      // Other PDU types get no answer, so handle() skips every action that needs one.
      return std::nullopt;
    }
  }
  // SNMPv1 answers an error with the request's bindings unchanged.
  if (v1 && a.error_status != 0) a.varbinds = req.varbinds;
  return a;
}

// Holds the lock only to record the request, pick the actions and build the answer. Delays and
// sends therefore run unlocked, and set() or received() do not wait for them.
void FakeAgent::handle(const Received& r, const void* peer, unsigned peer_len) {
  std::vector<fake::Action> actions;
  std::optional<wire::Message> answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    received_.push_back(r);
    // One list is used per request, in arrival order; an empty list means no reply at all.
    actions = script_pos_ < script_.size() ? script_[script_pos_++] : default_;
    if (r.message) answer = build_answer(*r.message);
  }
  cv_.notify_all();
  for (const auto& act : actions) {
    wire::Bytes out;
    using K = fake::Action::Kind;
    switch (act.kind) {
      case K::kDelay:
        std::this_thread::sleep_for(std::chrono::milliseconds(act.delay_ms));
        continue;
      case K::kRaw:
        out = act.raw;
        break;
      case K::kGarbage:
        out.resize(act.size);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
        break;
      default: {
        if (!answer) continue;  // nothing sensible to answer an undecodable request with
        wire::Message m = *answer;
        // Echo sends the request back with only the PDU type changed, so its error fields and
        // bindings are those of the request.
        if (act.kind == K::kEcho) {
          m = *r.message;
          m.pdu_type = wire::kResponse;
        }
        if (act.kind == K::kStaleId) m.request_id += act.id_delta;
        if (act.kind == K::kError) {
          m.error_status = act.error_status;
          m.error_index = act.error_index;
        }
        out = act.kind == K::kPadded ? wire::encode(m, act.padding) : wire::encode(m);
        // Truncation and oversize change the message only when the asked size is smaller or
        // larger, respectively, than the encoded one.
        if (act.kind == K::kTruncated && act.size < out.size()) out.resize(act.size);
        if (act.kind == K::kOversize && act.size > out.size()) {
          // Pad with one more binding whose string grows until the whole
          // message has exactly the asked size.
          m.varbinds.push_back({wire::oid("1.3.6.1.4.1.32473.99.0.1"), wire::octets("")});
          // Each round corrects the string length by the remaining difference, because growing the
          // string can lengthen the length fields. Say the first encoding is 100 bytes and 300 are
          // asked: the string becomes 200 bytes, the encoding may come to 302, and the next round
          // shrinks the string to 198. After 8 rounds the last encoding is sent even if its size
          // differs.
          for (int round = 0; round < 8; ++round) {
            out = wire::encode(m);
            if (out.size() == act.size) break;
            auto& pad = m.varbinds.back().value.content;
            std::size_t want = pad.size() + act.size - std::min(act.size, out.size());
            if (out.size() > act.size) want = pad.size() - std::min(pad.size(), out.size() - act.size);
            pad.assign(want, 'x');
          }
        }
      }
    }
    // The source is the action's own address, else reply_from from the options, else the listening
    // socket. Send errors are ignored.
    const std::string& from = act.from.empty() ? options_.reply_from : act.from;
    if (from.empty()) {
      sendto(fd_, out.data(), out.size(), 0, static_cast<const sockaddr*>(peer), peer_len);
    } else {
      // A fresh socket bound to the agent's own port with SO_REUSEADDR lets the reply come from
      // the same port but from another address.
      int s = bound_socket(from, port_, true);
      if (s < 0) s = bound_socket(from, 0, false);  // the port is held exclusively
      if (s >= 0) {
        sendto(s, out.data(), out.size(), 0, static_cast<const sockaddr*>(peer), peer_len);
        close(s);
      }
    }
  }
}

}  // namespace morva::test
