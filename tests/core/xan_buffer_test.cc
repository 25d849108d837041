// The chained write buffer: chunks, byte order of its writers, the header
// patch and the join into one stream.
#include "core/xan_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/collector.h"
#include "platform/errors.h"

namespace xan {
namespace {

std::vector<uint8_t> Joined(const TXanBuffer& buffer) {
  const TXanMemoryStreamPtr stream = buffer.ToMemoryStream();
  return {stream->Memory(), stream->Memory() + stream->Size()};
}

class XanBufferTest : public ::testing::Test {
 protected:
  void TearDown() override { DisposeAllCollected(); }
};

TEST_F(XanBufferTest, AWriteThatDoesNotFitStartsAChunkAndTheJoinKeepsTheOrder) {
  TObjectPtr<TXanBuffer> buffer(new TXanBuffer(nullptr, 16));
  const std::vector<uint8_t> first(10, 1);
  const std::vector<uint8_t> second(10, 2);
  TXanBuffer* chunk = &buffer->WriteBytes(first);
  EXPECT_EQ(chunk, buffer.get());
  chunk = &chunk->WriteBytes(second);
  EXPECT_NE(chunk, buffer.get());
  EXPECT_EQ(buffer->ChunkCount(), 2u);
  EXPECT_EQ(buffer->UsedSize(), 10u);
  EXPECT_EQ(chunk->UsedSize(), 10u);
  EXPECT_EQ(buffer->TotalSize(), 20u);
  // Built by copies: g++ 12 at -O3 misreads an insert at the end as out of bounds.
  std::vector<uint8_t> expected(first.size() + second.size());
  std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), expected.begin()));
  EXPECT_EQ(Joined(*buffer), expected);

  // Bytes go at the end of the whole buffer whatever chunk they are written through.
  buffer->WriteU8(3);
  EXPECT_EQ(Joined(*buffer).back(), 3);
  // A piece larger than the chunks gets a chunk of its size.
  buffer->WriteBytes(std::vector<uint8_t>(40, 4));
  EXPECT_EQ(buffer->ChunkCount(), 3u);
  EXPECT_EQ(buffer->TotalSize(), 61u);
}

TEST_F(XanBufferTest, WritersAreLittleEndianAndLengthPrefixed) {
  TObjectPtr<TXanBuffer> buffer(new TXanBuffer);
  buffer->WriteU16(0x0102).WriteU32(0x03040506).WriteF32(1.0f).WriteString32("ab").WriteString8("c");
  buffer->PatchU32(2, 0xA0B0C0D0);
  const std::vector<uint8_t> expected{0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 0x00, 0x00, 0x80,
                                      0x3F, 2,    0,    0,    0,    'a',  'b',  1,    'c'};
  EXPECT_EQ(Joined(*buffer), expected);
  EXPECT_THROW(buffer->WriteString8(std::string(256, 'x')), ECallerError);
  EXPECT_NO_THROW(buffer->WriteString8(std::string(255, 'x')));
  EXPECT_THROW(buffer->PatchU32(buffer->UsedSize() - 3, 0), ECallerError);
}

}  // namespace
}  // namespace xan
