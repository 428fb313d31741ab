// Writes the seed lounge records of the lounge-record fuzz target into the folder given as the
// argument: player records as the lounge sends them (ASCII, Japanese and overlong names, a name
// that fills the record without a terminator), each file a few records in a row.

#include "net/session/NetTypes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

NetLoungeRecord player(uint32_t id, const std::string& utf8) {
  NetLoungeRecord record;
  record.kind = 2;
  record.w[0] = id;
  std::memcpy(reinterpret_cast<uint8_t*>(record.w) + 16, utf8.data(),
              utf8.size() < sizeof record.w - 16 ? utf8.size() : sizeof record.w - 16);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const struct {
    const char* name;
    std::vector<NetLoungeRecord> records;
  } seeds[] = {
      {"ascii", {player(1, "alice"), player(2, "Bob the Sixteen!")}},
      {"japanese",
       {player(7, "\xe3\x83\x97\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe3\x83\xbc"),
        player(8, "\xef\xbc\xa1\xef\xbc\xa2 mixed \xf0\x9f\x8e\xae")}},
      {"overlong", {player(3, std::string(40, 'x')), player(4, std::string(300, 'y'))}},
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
