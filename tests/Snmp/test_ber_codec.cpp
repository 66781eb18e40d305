/*
 * Exercises the BER codec through the stream registry. Tests build PDUs and community or USM
 * targets, encode them into a CPmcMessageBuffer, and compare the bytes with hex strings; they then
 * decode those bytes back into a fresh PDU and target and check that the result is equal. The
 * helpers make Get requests, decode byte vectors, and assemble elements whose length form can be
 * chosen. Every test uses the same registry, so RegistrySelection selects "TransStream" again
 * before it ends. Tests that come later still encode through that stream.
 */
#include <gtest/gtest.h>

#include "snmp_test_util.h"

using namespace snmptest;

namespace {

// Every test reaches the codec through this registry and its currently selected stream.
IPmsStreamRegistry* reg() { return pms_get_stream_registry(); }

// A Get with one binding whose value is null.
PmsOwn<IPmsPdu> get_request(std::int32_t id, const char* name) {
  auto pdu = pms_create_pdu(nullptr);
  pdu->set_type(kPduGet);
  pdu->set_request_id(id);
  pdu->append_new(oid(name), nullptr);
  return pdu;
}

// result holds decode's return code. pdu and target are fresh objects that the decoder fills.
struct Decoded {
  int result;
  PmsOwn<IPmsPdu> pdu;
  PmsOwn<IPmsSnmpTarget> target;
};

Decoded decode(const std::vector<std::uint8_t>& bytes) {
  CPmcMessageBuffer buf;
  buf.assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // A community target is supplied so the decoder has somewhere to store the community and
  // version.
  Decoded d{0, pms_create_pdu(nullptr), pms_create_community_target(nullptr)};
  d.result = reg()->decode(&buf, d.pdu.get(), d.target.get(), kPmsSenderNone);
  return d;
}

// The exact bytes GoldenGetRequest expects. Other tests cut it up by character offsets, at three
// characters per byte including the separating space.
const char* kGolden =
    "30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 01 01 "
    "05 00 05 00";

TEST(BerCodec, GoldenGetRequest) {
  auto pdu = get_request(1, "1.3.6.1.2.1.1.5.0");
  auto target = community_target("public", kSnmpV1);
  CPmcMessageBuffer buf;
  std::uint32_t written = 0;
  ASSERT_EQ(reg()->encode(pdu.get(), target.get(), &buf, &written), 0);
  EXPECT_EQ(message_hex(buf), kGolden);
  // written counts the bindings encoded; 100 bindings give 100 in TooBigCountsTrailingBindings.
  EXPECT_EQ(written, 1u);
  auto d = decode(hex(kGolden));
  ASSERT_EQ(d.result, 0);
  EXPECT_TRUE(d.pdu->equals(pdu.get()));
  EXPECT_STREQ(d.target->as_community()->get_community(), "public");
  EXPECT_EQ(d.target->get_version(), kSnmpV1);
}

// Value encodings: the value element alone, cut from a one-binding message.
TEST(BerCodec, ValueEncodings) {
  // Each value goes into a Response binding for 1.3, encoded as SNMPv2c with an empty community.
  // The value is the last element of the message, so its bytes are compared as a suffix. For
  // example, 128 needs a leading 00 so it is not read as negative.
  struct Case {
    PmsOwn<IPmsAsnValue> value;
    const char* bytes;
  };
  Case cases[] = {
      {pms_create_value_from_int(128, kPmsInteger, nullptr), "02 02 00 80"},
      {pms_create_value_from_int(-1, kPmsInteger, nullptr), "02 01 FF"},
      {pms_create_value_from_int(-129, kPmsInteger, nullptr), "02 02 FF 7F"},
      {pms_create_value_from_int(INT32_MIN, kPmsInteger, nullptr), "02 04 80 00 00 00"},
      {pms_create_value_from_uint(0xFFFFFFFFu, kPmsTimeTicks, nullptr), "43 05 00 FF FF FF FF"},
      {pms_create_value_from_uint(0x7F, kPmsCounter32, nullptr), "41 01 7F"},
      {pms_create_counter64(0x80000000u, 1, nullptr), "46 09 00 80 00 00 00 00 00 00 01"},
      {pms_create_counter64(0, 200, nullptr), "46 02 00 C8"},
      {pms_create_value_from_string("10.1.2.3", kPmsIpAddress, nullptr), "40 04 0A 01 02 03"},
      {pms_create_value_from_string("ab", kPmsOpaque, nullptr), "44 02 61 62"},
      {pms_create_value(kPmsNoSuchInstance, nullptr), "81 00"},
      {pms_as_value(oid("2.999.3")), "06 03 88 37 03"},
      {pms_as_value(oid("")), "06 00"},
  };
  for (auto& c : cases) {
    auto pdu = pms_create_pdu(nullptr);
    pdu->set_type(kPduResponse);
    // expect is copied before c.value is moved into the PDU, so failure messages can still name
    // the case.
    std::string expect = c.bytes;
    pdu->append_new(oid("1.3"), std::move(c.value));
    CPmcMessageBuffer buf;
    ASSERT_EQ(reg()->encode(pdu.get(), community_target("", kSnmpV2c).get(), &buf, nullptr), 0) << expect;
    std::string all = message_hex(buf);
    ASSERT_GE(all.size(), expect.size());
    EXPECT_EQ(all.substr(all.size() - expect.size()), expect);
    // And the bytes decode back to the same binding.
    auto d = decode(hex(all));
    ASSERT_EQ(d.result, 0) << expect;
    EXPECT_TRUE(d.pdu->equals(pdu.get())) << expect;
  }
}

// Unsigned types read their content bytes as a magnitude: a short content
// with its top bit set is a large positive number, never sign-extended.
TEST(BerCodec, UnsignedContentIsNeverSignExtended) {
  // Each case encodes 0x7F, which takes one content byte, then overwrites that byte with last and
  // checks the decoded number.
  struct Case {
    std::int32_t tag;
    std::uint8_t last;
    std::uint64_t value;
  } const cases[] = {
      {kPmsCounter64, 0xFF, 255},   {kPmsCounter64, 0x80, 128}, {kPmsCounter32, 0xFF, 255},
      {kPmsGauge32, 0x80, 128},     {kPmsTimeTicks, 0xFF, 255}, {kPmsCounter64, 0x7F, 127},
  };
  for (const auto& c : cases) {
    auto pdu = pms_create_pdu(nullptr);
    pdu->set_type(kPduResponse);
    pdu->append_new(oid("1.3"), c.tag == kPmsCounter64 ? pms_create_counter64(0, 0x7F, nullptr)
                                                       : pms_create_value_from_uint(0x7F, c.tag, nullptr));
    CPmcMessageBuffer buf;
    ASSERT_EQ(reg()->encode(pdu.get(), community_target("", kSnmpV2c).get(), &buf, nullptr), 0);
    std::vector<std::uint8_t> bytes(buf.message(), buf.message() + buf.remaining());
    // The byte before the last is the value's length. Requiring it to be 1 makes back() the
    // value's only content byte.
    ASSERT_EQ(bytes[bytes.size() - 2], 1) << "one content byte";
    bytes.back() = c.last;
    auto d = decode(bytes);
    ASSERT_EQ(d.result, 0) << c.tag;
    const IPmsAsnValue* v = d.pdu->get_var_bind_list()->get_at(0)->get_value();
    // A Counter64 is rebuilt as high << 32 | low; the other types are read as one unsigned number.
    const std::uint64_t got = c.tag == kPmsCounter64
                                  ? (std::uint64_t{v->get_high(nullptr)} << 32) | v->get_low(nullptr)
                                  : v->get_uint(nullptr);
    EXPECT_EQ(got, c.value) << "tag " << c.tag << " content " << int(c.last);
  }
}

TEST(BerCodec, LongLengthsAndRefusedValues) {
  auto pdu = pms_create_pdu(nullptr);
  pdu->set_type(kPduSet);
  // 300 bytes exceed the 127 that a short length can hold, so the long form must appear.
  std::string text(300, 'x');
  pdu->append_new(oid("1.3.6.1.4.1.32473.1"), pms_create_value_from_string(text.c_str(), kPmsOctetString, nullptr));
  CPmcMessageBuffer buf;
  auto target = community_target("private", kSnmpV2c);
  ASSERT_EQ(reg()->encode(pdu.get(), target.get(), &buf, nullptr), 0);
  std::string h = message_hex(buf);
  EXPECT_NE(h.find("04 82 01 2C 78 78"), std::string::npos);  // 300 = 0x82 0x01 0x2C
  auto d = decode(std::vector<std::uint8_t>(buf.message(), buf.message() + buf.remaining()));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.pdu->get_var_bind_list()->get_at(0)->get_value()->length(), 300u);

  auto one_arc = pms_create_pdu(nullptr);
  one_arc->set_type(kPduGet);
  one_arc->append_new(oid("1"), nullptr);
  // A one-arc OID is refused with -2.
  EXPECT_EQ(reg()->encode(one_arc.get(), target.get(), &buf, nullptr), -2);
  auto udp = pms_create_pdu(nullptr);
  udp->set_type(kPduSet);
  udp->append_new(oid("1.3"), pms_create_value_from_string("1.2.3.4/5", kPmsUdpAddress, nullptr));
  // A UdpAddress value is refused with -5, as is a USM target below.
  EXPECT_EQ(reg()->encode(udp.get(), target.get(), &buf, nullptr), -5);
  auto usm = pms_create_usm_target(nullptr);
  usm->set_max_message_size(1400);
  EXPECT_EQ(reg()->encode(get_request(1, "1.3.6").get(), usm.get(), &buf, nullptr), -5);
}

TEST(BerCodec, TooBigCountsTrailingBindings) {
  auto pdu = pms_create_pdu(nullptr);
  pdu->set_type(kPduGet);
  for (int i = 0; i < 100; ++i) {
    auto o = oid("1.3.6.1.2.1.2.2.1.10");
    o->append_arc(static_cast<std::uint32_t>(i + 1));
    pdu->append_new(std::move(o), nullptr);
  }
  CPmcMessageBuffer buf;
  std::uint32_t written = 0;
  // With a maximum size of 65535 all 100 bindings fit, and full records the size of the complete
  // message.
  ASSERT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1, 65535).get(), &buf, &written), 0);
  std::uint32_t full = buf.remaining();
  EXPECT_EQ(written, 100u);
  // One byte too little is refused with -211, and written reports how many bindings did fit.
  EXPECT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1, static_cast<std::int32_t>(full - 1)).get(),
                          &buf, &written),
            -211);
  EXPECT_EQ(buf.message_start(), 0u);
  // With room for half the message, about half the bindings fit, counted from the end.
  EXPECT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1, static_cast<std::int32_t>(full / 2)).get(),
                          &buf, &written),
            -211);
  // Half of full fits somewhere between 40 and 60 of the 100 bindings.
  EXPECT_GT(written, 40u);
  EXPECT_LT(written, 60u);
  // Exactly the size of the message fits.
  EXPECT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1, static_cast<std::int32_t>(full)).get(), &buf,
                          &written),
            0);
  EXPECT_EQ(buf.message_start(), 0u);
}

TEST(BerCodec, TrapsInBothDirections) {
  // generic-trap 3 (linkUp) from an agent at 10.0.0.1
  const char* v1trap =
      "30 29 02 01 00 04 06 70 75 62 6C 69 63 A4 1C 06 08 2B 06 01 04 01 81 FD 59 40 04 0A 00 00 01 02 01 03 02 01 00 "
      "43 02 01 00 30 00";
  // A decoded SNMPv1 trap gets a trap OID and a time stamp.
  auto d = decode(hex(v1trap));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.pdu->get_type(), kPduTrap);
  EXPECT_EQ(text_of(*d.pdu->get_trap_oid()), "1.3.6.1.6.3.1.1.5.0.4");
  EXPECT_EQ(d.pdu->get_trap_time_stamp()->get_uint(nullptr), 256u);
  CPmcMessageBuffer buf;
  // Re-encoding does not give back the input bytes; the expected output is written out in full.
  ASSERT_EQ(reg()->encode(d.pdu.get(), community_target("public", kSnmpV1).get(), &buf, nullptr), 0);
  EXPECT_EQ(message_hex(buf),
            "30 29 02 01 00 04 06 70 75 62 6C 69 63 A4 1C 06 08 2B 06 01 06 03 01 01 05 40 04 00 00 00 00 02 01 03 02 "
            "01 00 43 02 01 00 30 00");

  // enterprise-specific: generic 6, specific 17, enterprise 1.3.6.1.4.1.9
  const char* specific =
      "30 26 02 01 00 04 06 70 75 62 6C 69 63 A4 19 06 06 2B 06 01 04 01 09 40 04 00 00 00 00 02 01 06 02 01 11 43 01 "
      "05 30 00";
  d = decode(hex(specific));
  ASSERT_EQ(d.result, 0);
  // The trap OID is the enterprise followed by 0 and the specific number.
  EXPECT_EQ(text_of(*d.pdu->get_trap_oid()), "1.3.6.1.4.1.9.0.17");
  ASSERT_EQ(reg()->encode(d.pdu.get(), community_target("public", kSnmpV1).get(), &buf, nullptr), 0);
  // This enterprise-specific trap does round-trip byte for byte.
  EXPECT_EQ(message_hex(buf), specific);

  // A trap PDU in an SNMPv2c message is not this codec's.
  EXPECT_EQ(reg()->encode(d.pdu.get(), community_target("public", kSnmpV2c).get(), &buf, nullptr), -5);
  auto no_ts = pms_create_pdu(nullptr);
  no_ts->set_type(kPduTrap);
  // A trap PDU with nothing set but its type is refused with -2.
  EXPECT_EQ(reg()->encode(no_ts.get(), community_target("public", kSnmpV1).get(), &buf, nullptr), -2);
}

TEST(BerCodec, ErrorStatusMarksBindings) {
  // Response, error status 2 at index 2, three bindings.
  auto pdu = pms_create_pdu(nullptr);
  pdu->set_type(kPduResponse);
  pdu->set_request_id(9);
  pdu->set_error_status(2);
  pdu->set_error_index(2);
  for (const char* o : {"1.3.6.1.1", "1.3.6.1.2", "1.3.6.1.3"}) pdu->append_new(oid(o), nullptr);
  CPmcMessageBuffer buf;
  ASSERT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1).get(), &buf, nullptr), 0);
  auto d = decode(std::vector<std::uint8_t>(buf.message(), buf.message() + buf.remaining()));
  ASSERT_EQ(d.result, 0);
  auto* l = d.pdu->get_var_bind_list();
  // The error index counts from 1, so index 2 marks get_at(1) with the error status, and every
  // other binding reads 100.
  EXPECT_EQ(l->get_at(0)->get_status(), 100);
  EXPECT_EQ(l->get_at(1)->get_status(), 2);
  EXPECT_EQ(l->get_at(2)->get_status(), 100);

  std::int32_t status = 0, id = 0;
  pdu->set_error_status(1);  // tooBig
  pdu->set_error_index(0);
  ASSERT_EQ(reg()->encode(pdu.get(), community_target("public", kSnmpV1).get(), &buf, nullptr), 0);
  // decode_header reads only the error status and the request id from the message just encoded.
  ASSERT_EQ(reg()->decode_header(&buf, &status, &id, kPmsSenderCommunity), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(id, 9);
}

TEST(BerCodec, DecoderReusesBindingsAndTrims) {
  auto d = decode(hex(kGolden));
  ASSERT_EQ(d.result, 0);
  // Taken before the second decode to show that the same object survives it.
  IPmsVarBind* first = d.pdu->get_var_bind_list()->get_at(0);
  // Gives the PDU two bindings before a message with one binding is decoded into it.
  d.pdu->append_new(oid("1.3.6.1.9"), nullptr);
  CPmcMessageBuffer buf;
  auto bytes = hex(kGolden);
  buf.assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_EQ(reg()->decode(&buf, d.pdu.get(), d.target.get(), kPmsSenderNone), 0);
  // Decoding into a used PDU reuses its binding objects in place and drops the extra ones.
  EXPECT_EQ(d.pdu->get_var_bind_list()->count(), 1u);
  EXPECT_EQ(d.pdu->get_var_bind_list()->get_at(0), first);
}

// Malformed input: every case answers -250 (or the code given).
TEST(BerCodec, MalformedMessages) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  std::string g = kGolden;
  // Offsets count three characters per byte. substr(0, 39) keeps 13 bytes with their trailing
  // space; substr(41) resumes at the space after the 14th byte, which the spliced byte replaces.
  const Case cases[] = {
      {"cut by one byte", g.substr(0, g.size() - 3), -250},
      {"indefinite length", "30 80 02 01 00", -250},
      {"length wider than 32 bits", "30 85 01 00 00 00 26" + g.substr(5), -250},
      {"version 3", "30 26 02 01 03" + g.substr(14), -250},
      {"version wider than 32 bits", "30 2B 02 06 00 01 00 00 00 00 04 06 70 75 62 6C 69 63 A0 19" + g.substr(39), -250},
      {"unknown pdu tag", g.substr(0, 39) + "AF" + g.substr(41), -250},
      {"pdu longer than message", g.substr(0, 39) + "A0 1A" + g.substr(44), -250},
      {"error status 19", "30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 01 02 01 13" + g.substr(63), -250},
      {"unknown value tag 0x48", g.substr(0, g.size() - 5) + "48 00", -250},
      {"null with content", "30 27 02 01 00 04 06 70 75 62 6C 69 63 A0 1A 02 01 01 02 01 00 02 01 00 30 0F 30 0D 06 08 "
                            "2B 06 01 02 01 01 05 00 05 01 00",
       -250},
      {"oid arc past 32 bits",
       "30 28 02 01 00 04 06 70 75 62 6C 69 63 A0 1B 02 01 01 02 01 00 02 01 00 30 10 30 0E 06 0A 2B 06 01 90 80 80 80 "
       "00 01 05 00",
       -250},
      {"oid cut inside an arc", "30 22 02 01 00 04 06 70 75 62 6C 69 63 A0 15 02 01 01 02 01 00 02 01 00 30 0A 30 08 06 "
                                "04 2B 06 01 82 05 00",
       -250},
      {"counter64 wider than 64 bits",
       "30 2D 02 01 00 04 06 70 75 62 6C 69 63 A2 20 02 01 01 02 01 00 02 01 00 30 15 30 13 06 03 2B 06 01 46 0C 01 02 "
       "03 04 05 06 07 08 09 0A 0B 0C",
       -250},
      {"var bind longer than its content", "30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 01 02 01 00 02 01 00 30 "
                                           "0E 30 0D 06 08 2B 06 01 02 01 01 05 00 05 00",
       -250},
      {"empty input", "", -250},
      {"snmpv2 trap tag in v1", g.substr(0, 39) + "A7" + g.substr(41), -250},
      {"snmpv2 trap in v2c", "30 26 02 01 01" + g.substr(14, 25) + "A7" + g.substr(41), -5},
  };
  for (const auto& c : cases) {
    auto d = decode(hex(c.bytes));
    EXPECT_EQ(d.result, c.result) << c.what;
  }
  // Two extra bytes after the message are ignored.
  auto d = decode(hex(g + " 00 00"));
  EXPECT_EQ(d.result, 0);
}

using Bytes = std::vector<std::uint8_t>;

// a is taken by value so it can be extended and returned without changing the caller's copy.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One element; with long_bytes > 0 its length in the long form of that many
// bytes (leading zeros), as some agents write it.
Bytes tlv(std::uint8_t tag, const Bytes& content, int long_bytes = 0) {
  // Short form when the length is under 0x80 and no long form is asked for. Otherwise the length
  // is written as big-endian bytes padded with zeros: 300 becomes 82 01 2C. An empty content with
  // long_bytes 2 becomes 82 00 00.
  Bytes out{tag};
  std::size_t n = content.size();
  if (n < 0x80 && long_bytes == 0) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(n));
    while (static_cast<int>(len.size()) < long_bytes) len.insert(len.begin(), 0);
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out = cat(out, len);
  }
  return cat(out, content);
}

// A Response (SNMPv1, community public, request id 1) with one binding for
// 1.3.6.1 holding the value element given in hex.
Bytes response_with(const std::string& value) {
  // Every enclosing length is computed by tlv, so a value of any size gives a well-formed message.
  Bytes binding = tlv(0x30, tlv(0x30, cat(hex("06 03 2B 06 01"), hex(value))));
  Bytes pdu = tlv(0xA2, cat(hex("02 01 01 02 01 00 02 01 00"), binding));
  return tlv(0x30, cat(hex("02 01 00 04 06 70 75 62 6C 69 63"), pdu));
}

// Lengths and numbers in more bytes than they need: of a longer length the
// last four bytes count, of a longer INTEGER, Counter32, Gauge32 or
// TimeTicks the last four, of a longer Counter64 the last eight. The bytes
// in front may only repeat the sign; a number that is truly wider is
// refused, never cut.
TEST(BerCodec, NonMinimalFormsAreRead) {
  // The golden request with every length in a long form of k bytes.
  auto golden = [](int k) {
    // With k = 0 this builds kGolden exactly, as asserted below. Every other k therefore changes
    // only how the lengths are written.
    Bytes binding = tlv(0x30, cat(tlv(0x06, hex("2B 06 01 02 01 01 05 00"), k), tlv(0x05, {}, k)), k);
    Bytes header = cat(cat(tlv(0x02, {1}, k), tlv(0x02, {0}, k)), tlv(0x02, {0}, k));
    Bytes pdu = tlv(0xA0, cat(header, tlv(0x30, binding, k)), k);
    return tlv(0x30, cat(cat(tlv(0x02, {0}, k), tlv(0x04, hex("70 75 62 6C 69 63"), k)), pdu), k);
  };
  ASSERT_EQ(golden(0), hex(kGolden));
  auto expected = decode(hex(kGolden));
  // Lengths of 5 and 8 bytes carry leading zeros beyond four bytes and are still accepted.
  for (int k : {1, 2, 4, 5, 8}) {
    auto d = decode(golden(k));
    ASSERT_EQ(d.result, 0) << k << "-byte lengths";
    EXPECT_TRUE(d.pdu->equals(expected.pdu.get())) << k << "-byte lengths";
    EXPECT_STREQ(d.target->as_community()->get_community(), "public");
  }
  Bytes wide = golden(5);
  // Index 0 is the tag and index 1 is 0x85, so index 2 is the first length byte. Making it nonzero
  // pushes the length past 32 bits.
  wide[2] = 0x01;  // the message length's first byte: a length past 32 bits
  EXPECT_EQ(decode(wide).result, -250);

  // The expected numbers pair with these rules: "02 05 FF 80 00 00 00" is accepted because the FF
  // repeats the sign of 80, while "02 05 FF 7F FF FF FF" is refused because FF does not match the
  // sign of 7F.
  struct Case {
    const char* value;
    int result;
    std::int64_t number;  // INTEGER as signed, the others unsigned, Counter64 whole
  } const cases[] = {
      {"02 06 00 00 00 00 00 2A", 0, 42},
      {"02 08 FF FF FF FF FF FF FF FE", 0, -2},
      {"02 05 FF 80 00 00 00", 0, INT32_MIN},
      {"02 05 00 FF FF FF FF", 0, -1},  // an unsigned value with the top bit set
      {"02 06 01 00 00 00 00 01", -250, 0},
      {"02 05 FF 7F FF FF FF", -250, 0},  // -2^31 - 1
      {"02 06 FF FF 00 00 00 01", -250, 0},
      {"41 07 00 00 00 FF FF FF FF", 0, 0xFFFFFFFF},
      {"42 05 00 80 00 00 00", 0, 0x80000000},
      {"43 06 00 00 00 00 00 05", 0, 5},
      {"41 05 FF FF FF FF FF", -250, 0},  // a negative count
      {"43 06 00 01 00 00 00 00", -250, 0},
      {"46 0C 00 00 00 00 01 02 03 04 05 06 07 08", 0, 0x0102030405060708},
      {"46 09 00 80 00 00 00 00 00 00 01", 0, static_cast<std::int64_t>(0x8000000000000001ull)},
      {"46 0A 00 01 00 00 00 00 00 00 00 01", -250, 0},
  };
  for (const auto& c : cases) {
    auto d = decode(response_with(c.value));
    EXPECT_EQ(d.result, c.result) << c.value;
    // Value checks are skipped when either the actual or the expected result is an error.
    if (d.result != 0 || c.result != 0) continue;
    const IPmsAsnValue* v = d.pdu->get_var_bind_list()->get_at(0)->get_value();
    std::int64_t got = v->get_tag() == kPmsInteger     ? v->get_int(nullptr)
                       : v->get_tag() == kPmsCounter64 ? static_cast<std::int64_t>(
                                                             (std::uint64_t{v->get_high(nullptr)} << 32) |
                                                             v->get_low(nullptr))
                                                       : std::int64_t{v->get_uint(nullptr)};
    EXPECT_EQ(got, c.number) << c.value;
  }
}

TEST(BerCodec, RegistrySelection) {
  // TransStream is selected by default, and selection is case-sensitive: the lowercase name is
  // refused with -2 and changes nothing.
  EXPECT_STREQ(reg()->selected_name(), "TransStream");
  EXPECT_EQ(reg()->select_stream("transstream"), -2);
  EXPECT_STREQ(reg()->selected_name(), "TransStream");
  auto pdu = get_request(1, "1.3.6.1.2.1.1.5.0");
  auto target = community_target("public", kSnmpV1);
  // A null buffer is refused with -2.
  EXPECT_EQ(reg()->encode(pdu.get(), target.get(), nullptr, nullptr), -2);
  // Clearing the selection succeeds, but encoding then returns -8 until TransStream is selected
  // again.
  EXPECT_EQ(reg()->select_stream(nullptr), 0);
  CPmcMessageBuffer buf;
  EXPECT_EQ(reg()->encode(pdu.get(), target.get(), &buf, nullptr), -8);
  EXPECT_EQ(reg()->select_stream("TransStream"), 0);

  // An unsolicited message creates a community target for its sender.
  auto packet = pms_create_snmp_packet(nullptr);
  auto bytes = hex(kGolden);
  buf.assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Without a sender kind the packet is refused with -2. With kPmsSenderCommunity the decoder
  // creates the community target itself.
  EXPECT_EQ(reg()->decode_packet(&buf, packet.get(), kPmsSenderNone), -2);
  ASSERT_EQ(reg()->decode_packet(&buf, packet.get(), kPmsSenderCommunity), 0);
  ASSERT_NE(packet->get_target(), nullptr);
  EXPECT_STREQ(packet->get_target()->as_community()->get_community(), "public");
}

}  // namespace
