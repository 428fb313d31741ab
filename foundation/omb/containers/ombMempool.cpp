/*
 * A fixed-size block pool that takes memory in aligned chunks and threads blocks onto intrusive
 * lists: chunks on one list, unused blocks on a free list, and, with OMB_MEMPOOL_LISTABLE,
 * handed-out blocks on a live list that callers can walk. Each chunk begins with a 16-byte header
 * holding its chunk link. A free block's first bytes hold its free-list link, and a listable block
 * keeps a 16-byte header before the caller's data for its live-list link. Init only computes
 * sizes; the first allocation brings in the first chunk.
 */
#include "foundation/omb/containers/ombMempool.h"

#include "foundation/omb/ombCheckedMath.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"

#include <limits>

namespace {

constexpr uint32_t kHeader = 16;
constexpr uint32_t kAlignment = 16;
static_assert(sizeof(OMB_LIST_LINK) <= kHeader, "a chunk or block link must fit in its header");

bool listable(const OMB_MEMPOOL* pool) { return (pool->flags & OMB_MEMPOOL_LISTABLE) != 0; }

// Logs an error naming the caller when the pool is not listable.
bool checkListable(OMB_MEMPOOL* pool, const char* name) {
  if (listable(pool)) {
    return true;
  }
  ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] リスト化可能なメモリプールではない", name);
  return false;
}

// Carves one more chunk into the free list, in address order.
bool addChunk(OMB_MEMPOOL* pool) {
  // The chunk link occupies the start of the chunk, which is why blocks begin at chunkHeader.
  auto* chunk = static_cast<char*>(
      ombAllocatorMallocAligned(pool->alignment, pool->chunkSize, pool->allocator));
  if (!chunk) {
    return false;
  }
  ombListAppend(&pool->chunks, reinterpret_cast<OMB_LIST_LINK*>(chunk));
  char* block = chunk + pool->chunkHeader;
  for (uint32_t i = 0; i < pool->blocksPerChunk; ++i, block += pool->blockStride) {
    ombListAppend(&pool->freeBlocks, reinterpret_cast<OMB_LIST_LINK*>(block));
  }
  return true;
}

}  // namespace

void ombMempoolInit(OMB_MEMPOOL* pool, uint32_t blocksPerChunk, uint32_t blockSize,
                    uint32_t flags) {
  const bool isListable = (flags & OMB_MEMPOOL_LISTABLE) != 0;
  std::size_t stride = 0;
  std::size_t chunk = 0;
  // Stride example: blockSize 20 gives 36, rounded to 48 when listable; unlisted it is 20, rounded
  // to 32. An unlisted blockSize of 0 rounds to 0 and is raised to 16.
  bool fits =
      ombCheckedRoundUp(std::size_t{blockSize} + (isListable ? kHeader : 0), kAlignment, &stride);
  if (fits && stride < kHeader) {
    stride = kHeader;  // a free block holds its link
  }
  // Chunk example: 128 blocks of stride 48 give 6144 + 16 = 6160 bytes. Each step is
  // overflow-checked, and the result must fit the uint32_t fields.
  fits = fits && ombCheckedMul(stride, blocksPerChunk, &chunk) &&
         ombCheckedAdd(chunk, kHeader, &chunk) && ombCheckedRoundUp(chunk, kAlignment, &chunk) &&
         chunk <= std::numeric_limits<uint32_t>::max();
  // On overflow the failure is reported and the pool gets zero blocks per chunk, so every
  // allocation returns null.
  if (!fits) {
    ombCheckAlloc(nullptr);
    stride = kHeader;
    blocksPerChunk = 0;
    chunk = kHeader;
  }
  pool->chunkSize = static_cast<uint32_t>(chunk);
  pool->chunkHeader = kHeader;
  pool->blockStride = static_cast<uint32_t>(stride);
  pool->dataOffset = isListable ? kHeader : 0;
  pool->alignment = kAlignment;
  pool->blocksPerChunk = blocksPerChunk;
  pool->allocator = nullptr;
  pool->flags = flags;
  ombListInit(&pool->chunks);
  ombListInit(&pool->freeBlocks);
  ombListInit(&pool->liveBlocks);
}

void ombMempoolUninit(OMB_MEMPOOL* pool) {
  // The live and free lists are reset without being walked, because their links lie inside the
  // chunks freed below.
  ombListInit(&pool->liveBlocks);
  ombListInit(&pool->freeBlocks);
  OMB_LIST_LINK* link = pool->chunks.head.next;
  while (link != &pool->chunks.head) {
    // next is read before its chunk is freed.
    OMB_LIST_LINK* next = link->next;
    ombAllocatorFreeAligned(pool->allocator, link);
    link = next;
  }
  ombListInit(&pool->chunks);
}

void* ombMempoolAllocateBlock(OMB_MEMPOOL* pool) {
  if (pool->freeBlocks.count == 0) {
    const bool mayGrow = (pool->flags & OMB_MEMPOOL_GROW) != 0;
    // Without OMB_MEMPOOL_GROW the pool still gets its first chunk, but never a second one.
    if (pool->blocksPerChunk == 0 || (pool->chunks.count != 0 && !mayGrow) || !addChunk(pool)) {
      return nullptr;
    }
  }
  OMB_LIST_LINK* node = pool->freeBlocks.head.next;
  ombListRemove(&pool->freeBlocks, node);
  if (listable(pool)) {
    ombListAppend(&pool->liveBlocks, node);
  }
  // For listable pools the returned pointer skips the header; otherwise it is the link address
  // itself.
  return reinterpret_cast<char*>(node) + pool->dataOffset;
}

void ombMempoolReleaseBlock(OMB_MEMPOOL* pool, void* block) {
  auto* node = reinterpret_cast<OMB_LIST_LINK*>(static_cast<char*>(block) - pool->dataOffset);
  if (listable(pool)) {
    ombListRemove(&pool->liveBlocks, node);
  }
  // Released blocks go to the front, so the most recently released block is handed out next.
  ombListPrepend(&pool->freeBlocks, node);
}

uint32_t ombMempoolGetListCount(OMB_MEMPOOL* pool) {
  if (!checkListable(pool, "ombMempoolGetListCount")) {
    return 0;
  }
  return pool->liveBlocks.count;
}

OMB_LIST_LINK* ombMempoolGetListBegin(OMB_MEMPOOL* pool) {
  if (!checkListable(pool, "ombMempoolGetListBegin")) {
    // For a non-listable pool, begin equals end, so a loop from begin to end runs zero times.
    return ombListSentinel(&pool->liveBlocks);
  }
  return pool->liveBlocks.head.next;
}

OMB_LIST_LINK* ombMempoolGetListEnd(OMB_MEMPOOL* pool) {
  // This only logs; the sentinel is returned either way.
  checkListable(pool, "ombMempoolGetListEnd");
  return ombListSentinel(&pool->liveBlocks);
}

void ombMempoolReportExhausted() {
  ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] メモリプールの空きが無くなった",
               "ombMempoolAllocateBlock");
}
