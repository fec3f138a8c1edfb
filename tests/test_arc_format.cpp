// The ARC header layout and its validity rules, and the two CRCs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arcpack/arc_writer.h"
#include "expand/arc_format.h"
#include "expand/crc.h"

namespace {

const uint8_t Digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc, CheckValues) {
  EXPECT_EQ(Crc16Arc(Digits, 9, 0), 0xBB3D);
  EXPECT_EQ(~Crc32Zip(Digits, 9, 0xFFFFFFFFu), 0xCBF43926u);
  // A running update over pieces equals one update over the whole.
  EXPECT_EQ(Crc16Arc(Digits + 4, 5, Crc16Arc(Digits, 4, 0)), 0xBB3D);
}

// The fast updates (eight bytes at a time, and 16-byte blocks folded four
// at a time) against the plain bitwise definition, at every length and
// alignment around their steps.
TEST(Crc, MatchesTheBitwiseDefinition) {
  uint8_t data[400];
  for (int i = 0; i < 400; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11 + (i >> 3) * (i >> 5));
  auto bitwise16 = [](const uint8_t* p, int n, uint16_t crc) {
    for (int i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  auto bitwise32 = [](const uint8_t* p, int n, uint32_t crc) {
    for (int i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
  };
  for (int start = 0; start < 16; ++start) {
    for (int n = 0; n + start <= 400; ++n) {
      EXPECT_EQ(Crc16Arc(data + start, n, 0x1234), bitwise16(data + start, n, 0x1234));
      EXPECT_EQ(Crc32Zip(data + start, n, 0xFFFFFFFFu), bitwise32(data + start, n, 0xFFFFFFFFu));
    }
  }
}

ArcHeader Header(uint8_t method, uint32_t packed, uint32_t expanded) {
  ArcHeader h;
  h.Marker = ArcMarker;
  h.Method = method;
  std::strcpy(h.Name, "A.TXT");
  h.PackedSize = packed;
  h.ExpandedSize = expanded;
  return h;
}

TEST(ArcFormat, CheckArcHeaderLimits) {
  struct Case {
    uint8_t Marker, Method;
    uint32_t Packed, Expanded;
    bool Valid;
  } const cases[] = {
      {0x1A, 11, 10, 30081023, true},           // largest expanded size
      {0x1A, 11, 10, 30081024, false},          // upper half 459
      {0x1A, 10, 0x7FFFFFFF, 10, true},         // largest packed size
      {0x1A, 10, 0x80000000u, 10, false},       // 2^31
      {0x1A, 12, 10, 10, false},                // method not defined
      {0x1A, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},  // end marker: sizes not tested
      {0x1B, 2, 10, 10, false},                 // no marker
      {0x1A, 1, 10, 10, true},                  // known but unsupported method
  };
  for (const Case& c : cases) {
    ArcHeader h = Header(c.Method, c.Packed, c.Expanded);
    h.Marker = c.Marker;
    EXPECT_EQ(CheckArcHeader(h), c.Valid) << int(c.Method) << " " << c.Packed << " " << c.Expanded;
  }
}

TEST(ArcFormat, HeaderRoundTripAndNames) {
  ArcHeader h = Header(11, 0x01020304, 0x0A0B0C0D);
  h.Date = 0x5A21;
  h.Time = 0x7BCD;
  h.Crc = 0xBEEF;
  uint8_t raw[ArcHeaderSize];
  FormatArcHeader(h, raw);
  EXPECT_EQ(raw[15], 0x04);  // little-endian packed size at byte 15
  EXPECT_EQ(raw[23], 0xEF);  // CRC at byte 23
  ArcHeader back;
  ParseArcHeader(raw, back);
  EXPECT_EQ(back.PackedSize, h.PackedSize);
  EXPECT_EQ(back.ExpandedSize, h.ExpandedSize);
  EXPECT_EQ(back.Date, h.Date);
  EXPECT_EQ(back.Time, h.Time);
  EXPECT_EQ(back.Crc, h.Crc);
  EXPECT_EQ(ArcNameLength(back), 5);

  std::memcpy(back.Name, "ABCDEFGH.TXT", 13);  // 12 characters and one NUL
  EXPECT_EQ(ArcNameLength(back), 12);
  std::memset(back.Name, 'X', 13);  // no NUL at all: all 13 bytes
  EXPECT_EQ(ArcNameLength(back), 13);
}

TEST(ArcWriter, LayoutWithExtendedRecords) {
  ArcMemberSpec a{"A.TXT", {'h', 'i'}, 0x5A21, 0x6000, ArcPacking::Stored, "", {}, ""};
  ArcMemberSpec b{"B.TXT", {}, 0, 0, ArcPacking::Stored, "DOCS\\", {'c', '\r', '\n'}, ""};
  std::vector<uint8_t> comment = {'x'};
  std::vector<uint8_t> out = BuildArcArchive({a, b}, comment);
  // Two headers with their data, the end marker, then records by member.
  size_t end = 2 * ArcHeaderSize + 2;
  ASSERT_GE(out.size(), end + 2);
  EXPECT_EQ(out[end], 0x1A);
  EXPECT_EQ(out[end + 1], 0x00);
  ArcExtRecord r;
  ParseArcExtRecord(out.data() + end + 2, r);
  EXPECT_EQ(r.Type, ArcExtComment);
  EXPECT_EQ(r.Member, 0);
  EXPECT_EQ(r.Length, 1u);
  size_t next = end + 2 + ArcExtHeadSize + 1;
  ParseArcExtRecord(out.data() + next, r);
  EXPECT_EQ(r.Type, ArcExtComment);
  EXPECT_EQ(r.Member, 2);
  next += ArcExtHeadSize + 3;
  ParseArcExtRecord(out.data() + next, r);
  EXPECT_EQ(r.Type, ArcExtPath);
  EXPECT_EQ(r.Member, 2);
  EXPECT_EQ(r.Length, 5u);
  next += ArcExtHeadSize + 5;
  ASSERT_EQ(out.size(), next + 2);
  EXPECT_EQ(out[next], 0xFE);
  EXPECT_EQ(out[next + 1], 0x00);

  ArcHeader h;
  ParseArcHeader(out.data(), h);
  EXPECT_EQ(h.Method, 2);
  EXPECT_EQ(h.Crc, Crc16Arc(a.Data.data(), 2, 0));
  EXPECT_EQ(h.Date, 0x5A21);
  EXPECT_EQ(std::string(h.Name), "A.TXT");
}

TEST(ArcWriter, NoExtendedRecordsWithoutCommentsOrPaths) {
  std::vector<uint8_t> out = BuildArcArchive({}, {});
  EXPECT_EQ(out, (std::vector<uint8_t>{0x1A, 0x00}));
}

}  // namespace
