// Writes the seed descriptions of the lounge-description fuzz target into the folder given as
// the argument: a host of two and of four players, a client and a spectator of three, each
// with the NAT record filled or empty, and a description followed by the running session's
// records.

#include "net/session/NetTypes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

NetLoungeRecord make(uint32_t kind, std::initializer_list<uint32_t> words, const char* name = "") {
  NetLoungeRecord record;
  record.kind = kind;
  uint32_t i = 0;
  for (uint32_t w : words) record.w[i++] = w;
  std::memcpy(reinterpret_cast<uint8_t*>(record.w) + 16, name, std::strlen(name));
  return record;
}

std::vector<NetLoungeRecord> players(uint32_t count, bool nat) {
  std::vector<NetLoungeRecord> records = {
      nat ? make(0, {0x7F000001, 9000, 9001}) : make(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}),
      make(1, {count})};
  const char* names[] = {"alice", "Bob the Sixteen!", "\xe3\x83\x97\xe3\x83\xac", "dave"};
  for (uint32_t p = 0; p < count; ++p) records.push_back(make(2, {100 + p}, names[p]));
  return records;
}

std::vector<NetLoungeRecord> hosting(uint32_t count, bool nat) {
  std::vector<NetLoungeRecord> records = players(count, nat);
  records.push_back(make(5, {count - 1}));
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const uint32_t address = nat ? 0x0A000002 + k : 0;
    const uint32_t port = nat ? 5000 + k : 0xFFFFFFFFu;
    records.push_back(make(6, {0x1000 + k, address, port}));
  }
  return records;
}

std::vector<NetLoungeRecord> joining(uint32_t kind, bool nat) {
  std::vector<NetLoungeRecord> records = players(3, nat);
  records.push_back(make(kind, {0x1001, 101, 0x7F000001, nat ? 9002 : 0xFFFFFFFFu}));
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<NetLoungeRecord> running = hosting(2, false);
  running.push_back(make(11, {7, 8, 0, 0}));
  running.push_back(make(9, {}));
  const struct {
    const char* name;
    std::vector<NetLoungeRecord> records;
  } seeds[] = {
      {"host2", hosting(2, false)},   {"host4_nat", hosting(4, true)},
      {"client3", joining(7, false)}, {"spectator3_nat", joining(8, true)},
      {"host2_running", running},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    for (const NetLoungeRecord& record : seed.records) {
      out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    if (!out) return 1;
  }
  return 0;
}
