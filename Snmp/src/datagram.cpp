/*
 * Wraps a system datagram socket bound to a wildcard local address and moves SNMP message buffers
 * through it. pmc_create_bound_datagram_socket builds the socket's local address. open then starts
 * the socket library, creates and binds the socket, and reads the bound address back into local_.
 * send and receive convert between IPmcNetworkAddress and socket-address structures through
 * to_socket_address and from_socket_address. DataGramChannel holds one such socket, pairs it with
 * the stream registry's encode and decode, and stamps each outgoing PDU with an id from the shared
 * process-wide counter.
 */
#include "snmp/datagram.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "snmp/log.h"

namespace {

CPmcLogSessionHolder g_log("socket");
// Starts at -1 so the first id handed out is 0; being atomic, every thread draws from the one
// sequence.
std::atomic<std::int32_t> g_request_id{-1};

using EProtocol = IPmcNetworkAddress::EProtocol;

constexpr int kSockAddrLen = 128;
constexpr std::uint32_t kLargestDatagram = 65535;

}  // namespace

// fetch_add returns the old value, so adding one gives the new value: successive calls yield 0, 1,
// 2 and so on.
std::int32_t pmc_next_request_id() { return g_request_id.fetch_add(1) + 1; }

// Parses IPv6 text into 16 bytes. Any "::" is first expanded into explicit zero groups, and the
// result must then hold exactly eight hex groups. Null text, fewer than two colons around "::" or
// any other group count gives kBadArgument.
int pmc_ipv6_text_to_bytes(const char* text, std::uint8_t out[16]) {
  if (!text) return pms::kBadArgument;
  std::string t(text);
  std::string work;
  std::size_t dc = t.find("::");
  if (dc != std::string::npos) {
    int colons = 0;
    // Colons are counted up to eight; when "::" is present the count decides how many zero groups
    // replace it.
    for (char c : t)
      if (c == ':' && colons < 8) ++colons;
    static const char* const kMid[] = {":0:0:0:0:0:0:", ":0:0:0:0:0:", ":0:0:0:0:", ":0:0:0:", ":0:0:", ":0:", ":"};
    static const char* const kLead[] = {"0:0:0:0:0:0:0:", "0:0:0:0:0:0:", "0:0:0:0:0:", "0:0:0:0:", "0:0:0:", "0:0:", "0:"};
    if (colons < 2) return pms::kBadArgument;
    // Example: "ff02::1" has 3 colons, so k is 1 and the text becomes "ff02" + ":0:0:0:0:0:" +
    // "1", which is eight groups. "::1" has 2 colons and uses kLead[0], seven zeros before the 1.
    int k = colons - 2;
    work = dc == 0 ? std::string(kLead[k]) : t.substr(0, dc) + kMid[k];
    std::string rest = t.substr(dc + 2);
    if (rest.empty()) rest = "0";  // a text ending in "::" ends in a zero group
    work += rest;
  } else {
    work = t;
  }
  if (work.size() > 43) work.resize(43);
  unsigned v[8];
  char extra;
  // The trailing %c matches only when text follows the eighth group, so a count of 9 rejects
  // trailing characters, just as a count below 8 rejects missing groups.
  if (std::sscanf(work.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                  &extra) != 8)
    return pms::kBadArgument;
  for (int i = 0; i < 8; ++i) {
    // Each 16-bit group is stored high byte first.
    out[2 * i] = static_cast<std::uint8_t>(v[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(v[i]);
  }
  return 0;
}

// local_ is released first. The socket is closed only if one was created, and library cleanup runs
// only when open's start-up succeeded, which keeps start-up and cleanup calls paired.
DataGramSocket::~DataGramSocket() {
  local_.reset();
  const NPmcSocketAPI* api = NPmcSocketAPI::get();
  if (handle_ != INVALID_SOCKET && api) api->closesocket(handle_);
  if (started_) pmc_socket_cleanup();
}

int DataGramSocket::start_up() {
  EProtocol p = local_->get_protocol();
  // IPv6 starts the 2.2 socket library; IPv4 and IPX start 1.1.
  return p == IPmcNetworkAddress::kIPv6 ? pmc_socket_startup_2_2() : pmc_socket_startup_1_1();
}

// Sets the wildcard address for the address's protocol; an unknown protocol gives
// kUnknownAddressForm.
int DataGramSocket::set_any_address(IPmcNetworkAddress* address) {
  switch (address->get_protocol()) {
    case IPmcNetworkAddress::kIPv4: return address->set_address("0.0.0.0");
    case IPmcNetworkAddress::kIPX: return address->set("00000000:000000000000", IPmcNetworkAddress::kIPX, 0);
    case IPmcNetworkAddress::kIPv6:
      return address->set("0000:0000:0000:0000:0000:0000:0000:0000", IPmcNetworkAddress::kIPv6, 0);
    default: return pms::kUnknownAddressForm;
  }
}

// Fills sa from the address's host text and port and sets *length to the full storage size, which
// callers narrow per family. Returns false for missing or unparsable text and for IPX.
bool DataGramSocket::to_socket_address(WS_SOCKADDR_STORAGE& sa, int* length, const IPmcNetworkAddress* address) {
  std::memset(&sa, 0, sizeof sa);
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  const char* text = address->host_text();
  if (!text) return false;
  *length = kSockAddrLen;
  switch (address->get_protocol()) {
    case IPmcNetworkAddress::kIPv4: {
      ULONG a = api.inet_addr(text);
      // inet_addr gives the same value for the broadcast address as for bad text, so the text
      // itself is compared to tell the two apart.
      if (a == WS_INADDR_NONE && std::strncmp(text, "255.255.255.255", 15) != 0) return false;
      WS_SOCKADDR_IN in{};
      in.sin_family = WS_AF_INET;
      in.sin_port = api.htons(address->get_port());
      in.sin_addr.S_addr = a;
      std::memcpy(&sa, &in, sizeof in);
      return true;
    }
    case IPmcNetworkAddress::kIPv6: {
      char port[8];
      std::snprintf(port, sizeof port, "%d", address->get_port());
      WS_ADDRINFOA hints{};
      // Passive datagram hints let getaddrinfo resolve the text, with the port passed as a service
      // string. At most the storage's size is copied from the first result.
      hints.ai_flags = WS_AI_PASSIVE;
      hints.ai_socktype = WS_SOCK_DGRAM;
      WS_ADDRINFOA* res = nullptr;
      if (!api.getaddrinfo || api.getaddrinfo(text, port, &hints, &res) != 0) return false;
      std::memcpy(&sa, res->ai_addr, std::min<std::size_t>(res->ai_addrlen, sizeof sa));
      api.freeaddrinfo(res);
      return true;
    }
    default:
      return false;  // IPX: the system has no IPX sockets to address
  }
}

bool DataGramSocket::from_socket_address(const WS_SOCKADDR_STORAGE& sa, IPmcNetworkAddress* address) {
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  // The IPv4 path is taken only when both the sender and the local socket are IPv4. Any other case
  // goes through numeric getnameinfo, whose length argument follows the family: 16 bytes for IPv4,
  // 28 for IPv6.
  if (sa.ss_family == WS_AF_INET && local_->get_protocol() == IPmcNetworkAddress::kIPv4) {
    WS_SOCKADDR_IN in;
    std::memcpy(&in, &sa, sizeof in);
    const char* t = api.inet_ntoa(in.sin_addr);
    if (!t || address->set_address(t) != 0) return false;
    address->set_port(api.ntohs(in.sin_port));
    address->set_protocol(IPmcNetworkAddress::kIPv4);
    return true;
  }
  if (!api.getnameinfo) return false;
  int len = sa.ss_family == WS_AF_INET ? 16 : sa.ss_family == WS_AF_INET6 ? 28 : kSockAddrLen;
  char host[WS_NI_MAXHOST], serv[WS_NI_MAXSERV];
  if (api.getnameinfo(reinterpret_cast<const WS_SOCKADDR*>(&sa), len, host, sizeof host, serv, sizeof serv,
                      WS_NI_NUMERICHOST | WS_NI_NUMERICSERV) != 0)
    return false;
  EProtocol p = pmc_protocol_of(sa.ss_family);
  if (address->set(host, p, 0) != 0) return false;
  address->set_protocol(p);
  address->set_port(static_cast<std::uint16_t>(std::strtoul(serv, nullptr, 10)));
  return true;
}

// Must run after local_ holds a protocol, wildcard address and port. started_ is set before any
// later step can fail, so the destructor always balances the start-up. A failure after the socket
// is created leaves handle_ for the destructor to close.
int DataGramSocket::open() {
  int r = start_up();
  if (r) return r;
  started_ = true;
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  EProtocol p = local_->get_protocol();
  int family = pmc_family_of(p);
  handle_ = p == IPmcNetworkAddress::kIPX ? api.socket(WS_AF_IPX, WS_SOCK_DGRAM, WS_NSPROTO_IPX)
                                          : api.socket(family, WS_SOCK_DGRAM, 0);
  if (handle_ == INVALID_SOCKET) {
    g_log.log(kPmcLogError, "fail socket(). WSAGetLastError()=%d", api.WSAGetLastError());
    return pms::kSocketFailed;
  }
  WS_SOCKADDR_STORAGE sa;
  int len = 0;
  if (!to_socket_address(sa, &len, local_.get())) return pms::kBindFailed;
  // IPv6 binds with the exact size of an IPv6 socket address rather than the storage length.
  int bind_len = family == WS_AF_INET6 ? static_cast<int>(sizeof(WS_SOCKADDR_IN6)) : len;
  if (api.bind(handle_, reinterpret_cast<WS_SOCKADDR*>(&sa), bind_len) != 0) {
    g_log.log(kPmcLogError, "fail bind(). WSAGetLastError()=%d", api.WSAGetLastError());
    return pms::kBindFailed;
  }
  WS_SOCKADDR_STORAGE bound;
  // Reading the bound address back puts into local_ the port the system chose when port 0 was
  // requested.
  len = kSockAddrLen;
  if (api.getsockname(handle_, reinterpret_cast<WS_SOCKADDR*>(&bound), &len) != 0 ||
      !from_socket_address(bound, local_.get()))
    return -1;
  g_log.log(kPmcLogDebug, "create socket. id:0x%x port:%d(0x%x)", static_cast<unsigned>(handle_),
            local_->get_port(), local_->get_port());
  return 0;
}

int pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, PmsOwn<DataGramSocket>* out) {
  return pmc_create_bound_datagram_socket(protocol, 0, out);
}

// out is cleared first, so on any failure it stays empty and the partly built socket is destroyed
// with s, closing its handle. Only IPv4, IPX and IPv6 are accepted.
int pmc_create_bound_datagram_socket(IPmcNetworkAddress::EProtocol protocol, std::uint16_t port,
                                     PmsOwn<DataGramSocket>* out) {
  if (!out) return pms::kBadArgument;
  out->reset();
  if (protocol != IPmcNetworkAddress::kIPv4 && protocol != IPmcNetworkAddress::kIPX &&
      protocol != IPmcNetworkAddress::kIPv6)
    return pms::kBadArgument;
  int r = pmc_socket_load_library();
  if (r) return r;
  PmsOwn<DataGramSocket> s(new (std::nothrow) DataGramSocket);
  if (!s) return pms::kNoMemory;
  s->local_ = pmc_create_network_address(&r);
  if (!s->local_) return pms::kNoMemory;
  s->local_->set_protocol(protocol);
  s->local_->set_port(port);
  if ((r = s->set_any_address(s->local_.get()))) return r;
  if ((r = s->open())) return r;
  *out = std::move(s);
  return 0;
}

// Sends one datagram to destination. A sendto failure gives kSendFailed, but 0 is returned even
// when fewer bytes went out than asked, with only a warning logged.
int DataGramSocket::send(const std::uint8_t* bytes, std::uint32_t size, const IPmcNetworkAddress* destination) {
  if (!bytes || !destination) return pms::kBadArgument;
  g_log.log(kPmcLogDebug, "[DataGramSocket::send] send packet. port:%d(0x%x) -> %s:%d(0x%x).", local_->get_port(),
            local_->get_port(), destination->host_text() ? destination->host_text() : "", destination->get_port(),
            destination->get_port());
  WS_SOCKADDR_STORAGE sa;
  int len = 0;
  if (!to_socket_address(sa, &len, destination)) return pms::kBadArgument;
  // The length is narrowed to the exact structure size for the family before sendto.
  if (sa.ss_family == WS_AF_INET) len = sizeof(WS_SOCKADDR_IN);
  if (sa.ss_family == WS_AF_INET6) len = sizeof(WS_SOCKADDR_IN6);
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  int n = api.sendto(handle_, reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0,
                     reinterpret_cast<WS_SOCKADDR*>(&sa), len);
  if (n == SOCKET_ERROR) {
    g_log.log(kPmcLogError, "fail send(). WSAGetLastError()=%d", api.WSAGetLastError());
    return pms::kSendFailed;
  }
  if (static_cast<std::uint32_t>(n) < size)
    g_log.log(kPmcLogWarn, "send(). size of sended bytes is not same that of buffer.");
  return 0;
}

// Waits up to timeout_ms for one datagram, then reads it into buffer. A negative timeout waits
// without limit; 2500 ms becomes 2 s and 500000 µs. *count is written once recvfrom succeeds, even
// if converting the sender's address then fails, but *sender is set only on full success.
int DataGramSocket::receive(std::uint8_t* buffer, std::uint32_t size, std::int32_t timeout_ms, std::uint32_t* count,
                            PmsOwn<IPmcNetworkAddress>* sender) {
  if (!buffer || !count || !sender) return pms::kBadArgument;
  sender->reset();
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  WS_FD_SET set;
  WS_FD_ZERO(&set);
  WS_FD_SET_ADD(handle_, &set);
  WS_TIMEVAL tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int n = api.select(0, &set, nullptr, nullptr, timeout_ms < 0 ? nullptr : &tv);
  if (n == SOCKET_ERROR) {
    g_log.log(kPmcLogError, "fail select(). WSAGetLastError()=%d", api.WSAGetLastError());
    return pms::kReceiveFailed;
  }
  // Zero ready sockets means the wait ran out before a datagram arrived.
  if (n == 0) {
    g_log.log(kPmcLogTrace, "select API timeout.");
    return pms::kTimeout;
  }
  WS_SOCKADDR_STORAGE from{};
  int from_len = kSockAddrLen;
  int got = api.recvfrom(handle_, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0,
                         reinterpret_cast<WS_SOCKADDR*>(&from), &from_len);
  if (got < 0) {
    g_log.log(kPmcLogError, "fail recvfrom(). WSAGetLastError()=%d", api.WSAGetLastError());
    return pms::kReceiveFailed;
  }
  *count = static_cast<std::uint32_t>(got);
  int err = 0;
  auto address = pmc_create_network_address(&err);
  if (!address) return pms::kNoMemory;
  if (!from_socket_address(from, address.get())) {
    g_log.log(kPmcLogError, "[DataGramSocket::receive] fail create CPmcNetworkAddress ( success recvfrom() ).");
    return -1;
  }
  g_log.log(kPmcLogDebug, "[DataGramSocket::receive] receive packet port:%d(0x%x) <- %s:%d(0x%x).",
            local_->get_port(), local_->get_port(), address->host_text(), address->get_port(), address->get_port());
  *sender = std::move(address);
  return 0;
}

// Broadcast is set only for IPv4 and IPX; for IPv6 nothing is changed and 0 is returned.
int DataGramSocket::set_broadcast(bool on) {
  EProtocol p = local_->get_protocol();
  if (p != IPmcNetworkAddress::kIPv4 && p != IPmcNetworkAddress::kIPX) return 0;
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  DWORD flag = on ? 1 : 0;
  if (api.setsockopt(handle_, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<const char*>(&flag), sizeof flag) !=
      0) {
    g_log.log(kPmcLogError, "fail setsockopt(). can't set broadcast flag. WSAGetLastError()=%d",
              api.WSAGetLastError());
    return -1;
  }
  return 0;
}

// Joins a multicast group given as text, on any local interface. For IPv4 an 8-byte request holds
// the group and then a zero interface address; for IPv6 a 20-byte request holds 16 group bytes and
// then a zero interface index. IPX and bad group text give an error.
int DataGramSocket::join_multicast(const char* group) {
  const NPmcSocketAPI& api = *NPmcSocketAPI::get();
  EProtocol p = local_->get_protocol();
  int r;
  if (p == IPmcNetworkAddress::kIPv4) {
    ULONG a = group ? api.inet_addr(group) : WS_INADDR_NONE;
    // As in to_socket_address, the broadcast text is the one input for which WS_INADDR_NONE is
    // accepted.
    if (a == WS_INADDR_NONE && (!group || std::strncmp(group, "255.255.255.255", 15) != 0)) {
      g_log.log(kPmcLogError, "fail inet_addr(). WSAGetLastError()=%d", api.WSAGetLastError());
      return -1;
    }
    std::uint8_t req[8] = {};
    std::memcpy(req, &a, 4);
    r = api.setsockopt(handle_, WS_IPPROTO_IP, WS_IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(req), 8);
  } else if (p == IPmcNetworkAddress::kIPv6) {
    std::uint8_t req[20] = {};
    if (pmc_ipv6_text_to_bytes(group, req) != 0) return pms::kBadArgument;
    r = api.setsockopt(handle_, WS_IPPROTO_IPV6, WS_IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(req), 20);
  } else {
    return pms::kBadArgument;
  }
  if (r != 0) {
    g_log.log(kPmcLogError, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d",
              api.WSAGetLastError());
    return -1;
  }
  return 0;
}

// Drops any earlier socket first, then binds a new one; on failure socket_ stays empty.
int DataGramChannel::open(IPmcNetworkAddress::EProtocol protocol, std::uint16_t port) {
  socket_.reset();
  return pmc_create_bound_datagram_socket(protocol, port, &socket_);
}

// Stamps pdu with the next request id, then encodes it into a new buffer. *count gets the encoded
// size and err the registry's result. When encoding fails, the buffer is dropped and null is
// returned.
PmsOwn<CPmcMessageBuffer> DataGramChannel::encode(IPmsPdu* pdu, IPmsSnmpTarget* target, std::uint32_t* count,
                                                  int* err) {
  PmsOwn<CPmcMessageBuffer> buf = pmc_create_message_buffer(err);
  if (!buf) return nullptr;
  if (pdu) pdu->set_request_id(pmc_next_request_id());
  std::uint32_t n = 0;
  int r = pms_get_stream_registry()->encode(pdu, target, buf.get(), &n);
  if (count) *count = n;
  pms::set_err(err, r);
  if (r) buf.reset();
  return buf;
}

// Sends the unread part of message; returns kBadArgument when open has not succeeded.
int DataGramChannel::send(const CPmcMessageBuffer& message, const IPmcNetworkAddress* destination) {
  if (!socket_) return pms::kBadArgument;
  return socket_->send(message.message(), message.remaining(), destination);
}

PmsOwn<CPmcMessageBuffer> DataGramChannel::receive(std::int32_t timeout_ms, PmsOwn<IPmcNetworkAddress>* sender,
                                                   int* err) {
  if (!socket_) {
    pms::set_err(err, pms::kBadArgument);
    return nullptr;
  }
  PmsOwn<CPmcMessageBuffer> buf = pmc_create_message_buffer(err);
  if (!buf) return nullptr;
  // A malloc block for the largest datagram, so that no answer is ever cut;
  // the buffer frees it with free when the receive fails.
  auto* block = static_cast<std::uint8_t*>(std::malloc(kLargestDatagram));
  if (!block) {
    pms::set_err(err, pms::kNoMemory);
    return nullptr;
  }
  buf->attach(block, kLargestDatagram, CPmcMessageBuffer::kOwnerMalloc);
  std::uint32_t n = 0;
  int r = socket_->receive(buf->block(), buf->size(), timeout_ms, &n, sender);
  if (r) {
    pms::set_err(err, r);
    return nullptr;
  }
  // The block shrinks to the datagram; when it cannot move, the larger
  // block stays, holding the same bytes.
  std::uint8_t* whole = buf->detach(nullptr);
  // A zero-length datagram still reallocates to one byte, while the buffer records size 0.
  auto* fitted = static_cast<std::uint8_t*>(std::realloc(whole, n ? n : 1));
  buf->attach(fitted ? fitted : whole, n, CPmcMessageBuffer::kOwnerMalloc);
  // err is cleared explicitly on success, because it may already hold a value from an earlier
  // step.
  pms::set_err(err, 0);
  return buf;
}

// Decodes with no sender recorded (kPmsSenderNone), filling pdu and target from the message.
int DataGramChannel::decode(const CPmcMessageBuffer& message, IPmsPdu* pdu, IPmsSnmpTarget* target) {
  return pms_get_stream_registry()->decode(&message, pdu, target, kPmsSenderNone);
}
