#include "support/bbs_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace tlv::test {
namespace {

// splitmix64: small, fast and the same on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// Names in code page 437. An accent followed by a letter is an octal escape
// ("Ren\202e"): a hex escape would take the letter e or a as a hex digit.
const char* const kFirst[] = {
    "John",        "Mary",      "James",     "Patricia", "Robert",    "Jennifer",  "Michael",
    "Linda",       "William",   "Elizabeth", "David",    "Barbara",   "Richard",   "Susan",
    "Joseph",      "Jessica",   "Thomas",    "Sarah",    "Charles",   "Karen",     "Chris",
    "Nancy",       "Daniel",    "Lisa",      "Matthew",  "Betty",     "Anthony",   "Margaret",
    "Mark",        "Sandra",    "Donald",    "Ashley",   "Steven",    "Kimberly",  "Paul",
    "Emily",       "Andrew",    "Donna",     "Joshua",   "Michelle",  "Kenneth",   "Dorothy",
    "Kevin",       "Carol",     "Brian",     "Amanda",   "George",    "Melissa",   "Edward",
    "Deborah",     "Ronald",    "Stephanie", "Timothy",  "Rebecca",   "Jason",     "Sharon",
    "Jeffrey",     "Laura",     "Ryan",      "Cynthia",  "Jacob",     "Kathleen",  "Gary",
    "Amy",         "Nicholas",  "Shirley",   "Eric",     "Angela",    "Jonathan",  "Helen",
    "Stephen",     "Anna",      "Larry",     "Brenda",   "Justin",    "Pamela",    "Scott",
    "Nicole",      "Brandon",   "Emma",      "Benjamin", "Samantha",  "Samuel",    "Katherine",
    "Gregory",     "Christine", "Frank",     "Debra",    "Alexander", "Rachel",    "Raymond",
    "Catherine",   "Patrick",   "Carolyn",   "Jack",     "Janet",     "Dennis",    "Ruth",
    "Jerry",       "Maria",     "Tyler",     "Heather",  "Aaron",     "Diane",     "Jose",
    "Virginia",    "Adam",      "Julie",     "Henry",    "Joyce",     "Nathan",    "Victoria",
    "Douglas",     "Olivia",    "Zachary",   "Kelly",    "Peter",     "Christina", "Kyle",
    "Lauren",      "Walter",    "Joan",      "Ethan",    "Evelyn",    "Jeremy",    "Judith",
    "Harold",      "Megan",     "Keith",     "Cheryl",   "Al",        "Ed",        "Bo",
    "Jo",          "Ty",        "Di",        "Rene",     "Bj\x94rn",  "J\x81rgen", "Andr\x82",
    "Fran\x87ois", "Jos\x82",   "Ren\202e",  "Zo\x89"};

const char* const kLast[] = {
    "Smith",     "Johnson",      "Williams",   "Brown",     "Jones",      "Garcia",    "Miller",
    "Davis",     "Rodriguez",    "Martinez",   "Hernandez", "Lopez",      "Gonzalez",  "Wilson",
    "Anderson",  "Thomas",       "Taylor",     "Moore",     "Jackson",    "Martin",    "Lee",
    "Perez",     "Thompson",     "White",      "Harris",    "Sanchez",    "Clark",     "Ramirez",
    "Lewis",     "Robinson",     "Walker",     "Young",     "Allen",      "King",      "Wright",
    "Scott",     "Torres",       "Nguyen",     "Hill",      "Flores",     "Green",     "Adams",
    "Nelson",    "Baker",        "Hall",       "Rivera",    "Campbell",   "Mitchell",  "Carter",
    "Roberts",   "Gomez",        "Phillips",   "Evans",     "Turner",     "Diaz",      "Parker",
    "Cruz",      "Edwards",      "Collins",    "Reyes",     "Stewart",    "Morris",    "Morales",
    "Murphy",    "Cook",         "Rogers",     "Gutierrez", "Ortiz",      "Morgan",    "Cooper",
    "Peterson",  "Bailey",       "Reed",       "Kelly",     "Howard",     "Ramos",     "Kim",
    "Cox",       "Ward",         "Richardson", "Watson",    "Brooks",     "Chavez",    "Wood",
    "James",     "Bennett",      "Gray",       "Mendoza",   "Ruiz",       "Hughes",    "Price",
    "Alvarez",   "Castillo",     "Sanders",    "Patel",     "Myers",      "Long",      "Ross",
    "Foster",    "Jimenez",      "Powell",     "Jenkins",   "Perry",      "Russell",   "Sullivan",
    "Bell",      "Coleman",      "Butler",     "Henderson", "Barnes",     "Gonzales",  "Fisher",
    "Vasquez",   "Simmons",      "Romero",     "Jordan",    "Patterson",  "Alexander", "Hamilton",
    "Graham",    "Reynolds",     "Griffin",    "Wallace",   "Moreno",     "West",      "Cole",
    "Hayes",     "Bryant",       "Herrera",    "Gibson",    "Ellis",      "Tran",      "Medina",
    "Aguilar",   "Stevens",      "Murray",     "Ford",      "Castro",     "Marshall",  "Owens",
    "Harrison",  "Fernandez",    "McDonald",   "Woods",     "Washington", "Kennedy",   "Wells",
    "Vargas",    "Henry",        "Chen",       "Freeman",   "Webb",       "Tucker",    "Guzman",
    "Burns",     "Crawford",     "Olson",      "Simpson",   "Porter",     "Hunter",    "Gordon",
    "Mendez",    "Silva",        "Shaw",       "Snyder",    "Mason",      "Dixon",     "Munoz",
    "Hunt",      "Hicks",        "Holmes",     "Palmer",    "Wagner",     "Black",     "Robertson",
    "Boyd",      "Rose",         "Stone",      "Salazar",   "Fox",        "Warren",    "Mills",
    "Meyer",     "Rice",         "Schmidt",    "Garza",     "Daniels",    "Ferguson",  "Nichols",
    "Stephens",  "Soto",         "Weaver",     "Ryan",      "Gardner",    "Payne",     "Grant",
    "Dunn",      "Kelley",       "Spencer",    "Hawkins",   "Arnold",     "Pierce",    "Vazquez",
    "Hansen",    "Peters",       "Santos",     "Hart",      "Bradley",    "Knight",    "Elliott",
    "Smithson",  "Johnsonville", "Brownlee",   "Jonesboro", "Millerton",  "Davison",   "Wilsonne",
    "M\x81ller", "Sch\x94n",     "Garc\241a",  "Bj\x94rk",  "Le",         "Ng",        "O",
    "Wu"};

const char* const kHandleStart[] = {
    "Dark",  "Night", "Shadow", "Cyber", "Zero",  "Acid", "Neon",  "Phantom", "Silent", "Iron",
    "Ghost", "Storm", "Razor",  "Byte",  "Modem", "Baud", "Sysop", "Pixel",   "Turbo",  "Crypt",
    "Lord",  "Doc",   "Mad",    "Lone",  "Red",   "Blue", "Grey",  "Wild",    "Cold",   "Fast"};
const char* const kHandleEnd[] = {
    "Knight", "Rider", "Hawk", "Wolf",   "Blade",  "Runner", "Hacker", "Master", "Lord",  "Fox",
    "Dragon", "Viper", "Ace",  "Raven",  "Spider", "Walker", "Storm",  "Byte",   "Ghost", "Jack",
    "Dude",   "Man",   "Cat",  "Reaper", "Zapper", "Wizard", "Mage",   "Cobra",  "Lynx",  "Bit"};

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// One user name of 3 to 35 characters. BBS software of the time kept names in
// upper case, in the case typed, or as handles; all three occur.
std::string MakeName(Random& r) {
  std::string name;
  const std::uint64_t kind = r.Below(100);
  if (kind < 70) {
    name = r.Pick(kFirst);
    if (r.Chance(0.6)) {
      name += ' ';
      name += static_cast<char>('A' + r.Below(26));
      if (r.Chance(0.5)) name += '.';
    }
    name += ' ';
    name += r.Pick(kLast);
    if (r.Chance(0.08)) {
      name += '-';
      name += r.Pick(kLast);
    }
  } else if (kind < 92) {
    name = r.Pick(kHandleStart);
    if (r.Chance(0.3)) name += ' ';
    name += r.Pick(kHandleEnd);
    if (r.Chance(0.7)) name += std::to_string(r.Below(r.Chance(0.5) ? 100 : 10000));
  } else {
    // Short handles, which many longer names contain.
    name = r.Pick(kHandleEnd);
    if (r.Chance(0.5)) name += std::to_string(r.Below(1000));
  }
  const std::uint64_t letterCase = r.Below(10);
  if (letterCase < 5) {
    name = Upper(name);
  } else if (letterCase == 5) {
    name = Lower(name);
  }
  if (name.size() > 35) name.resize(35);
  while (name.size() < 3) name += static_cast<char>('A' + r.Below(26));
  return name;
}

// Buffered output that stops the program on any failure.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) Fail("cannot create");
  }
  ~Output() {
    if (std::fclose(file_) != 0) Fail("cannot write");
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void Put(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("cannot write");
  }
  void Line(std::string_view text) {
    Put(text);
    Put("\r\n");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tlvmnt-gentree: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
    std::exit(1);
  }
  std::string path_;
  std::FILE* file_;
};

void MakeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (error) {
    std::fprintf(stderr, "tlvmnt-gentree: cannot create %s: %s\n", path.c_str(),
                 error.message().c_str());
    std::exit(1);
  }
}

// The bytes of one 180-byte record after the name: an alias, a password
// field, counters and dates as a BBS keeps them; byte 161 is the record
// length divided by 20.
void FillRecord(Random& r, const std::string& name, char* record) {
  std::memset(record, 0, kUserRecordSize);
  std::memcpy(record, name.data(), name.size());
  // Alias at 36, city at 57, password at 83.
  const std::string alias = Upper(r.Pick(kHandleStart)) + Upper(r.Pick(kHandleEnd));
  std::memcpy(record + 36, alias.data(), std::min<std::size_t>(alias.size(), 20));
  static const char* const kCities[] = {"Springfield, IL", "Portland, OR", "Austin, TX",
                                        "Dayton, OH",      "Fresno, CA",   "Tampa, FL"};
  const std::string city = r.Pick(kCities);
  std::memcpy(record + 57, city.data(), city.size());
  for (int i = 83; i < 99; ++i) record[i] = static_cast<char>(r.Next());
  // Counters and dates: little-endian numbers of varying size.
  for (int i = 100; i < 161; i += 4) {
    const std::uint64_t v = r.Below(i < 130 ? 65536 : 4000);
    record[i] = static_cast<char>(v & 0xFF);
    record[i + 1] = static_cast<char>(v >> 8);
  }
  record[kRecordLengthOffset] = static_cast<char>(kRecordLengthByte);
  for (int i = 162; i < 180; ++i) record[i] = static_cast<char>(r.Chance(0.3) ? r.Next() : 0);
}

std::string Phone(Random& r) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%03u-%03u-%04u", 200 + static_cast<unsigned>(r.Below(800)),
                static_cast<unsigned>(r.Below(1000)), static_cast<unsigned>(r.Below(10000)));
  return buffer;
}

// A phone number, the name, then the date and flags of the verification.
std::string RandomEntry(Random& r, const std::string& name) {
  const std::string phone = Phone(r);
  char tail[32];
  std::snprintf(tail, sizeof tail, " %02u/%02u/%02u %c%c", 1 + static_cast<unsigned>(r.Below(12)),
                1 + static_cast<unsigned>(r.Below(28)), 90 + static_cast<unsigned>(r.Below(10)),
                "VCX"[r.Below(3)], "123"[r.Below(3)]);
  return EntryLine(phone, name, tail);
}

}  // namespace

NameSet MakeNames(std::uint64_t userCount, std::uint64_t deletedCount, std::uint64_t seed) {
  Random r(seed * 0x2545F4914F6CDD1DULL + 7);
  // About one user name in twenty is taken again in another letter case, one
  // in fifty is extended into a second, longer name; one record in a
  // thousand is empty. Deleted users' names are none of the users' names.
  NameSet set;
  set.users.reserve(userCount);
  std::unordered_set<std::string> taken;
  taken.reserve(userCount + deletedCount);
  auto fresh = [&](std::string name) {
    for (int tries = 0; !taken.insert(name).second; ++tries) {
      name = MakeName(r);
      if (tries > 50) name += std::to_string(r.Below(100000));
      if (name.size() > 35) name.resize(35);
    }
    return name;
  };
  std::vector<std::string>& users = set.users;
  while (users.size() < userCount) {
    const std::uint64_t kind = r.Below(1000);
    if (kind == 0) {
      users.emplace_back();
    } else if (kind < 50 && !users.empty()) {
      const std::string& base = users[r.Below(users.size())];
      users.push_back(fresh(r.Chance(0.5) ? Lower(base) : Upper(base)));
    } else if (kind < 70 && !users.empty()) {
      const std::string base = users[r.Below(users.size())];
      users.push_back(fresh(base.size() < 30 ? base + r.Pick(kHandleEnd) : MakeName(r)));
    } else {
      users.push_back(fresh(MakeName(r)));
    }
  }
  set.deleted.reserve(deletedCount);
  while (set.deleted.size() < deletedCount) set.deleted.push_back(fresh(MakeName(r)));
  return set;
}

std::string UserRecord(const std::string& nameBytes, std::size_t length, unsigned char lengthByte) {
  std::string record = nameBytes;
  record.resize(length, '\0');
  if (length > kRecordLengthOffset) record[kRecordLengthOffset] = static_cast<char>(lengthByte);
  return record;
}

std::string UserFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& name : names) {
    file += UserRecord(name + '\0', kUserRecordSize, file.empty() ? kRecordLengthByte : 0);
  }
  return file;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  return list;
}

std::string EntryLine(const std::string& phone, const std::string& name, const std::string& tail) {
  std::string line = phone;
  if (line.size() < 12) line.resize(12, ' ');
  line += ' ';
  line += name;
  if (line.size() < 48) line.resize(48, ' ');
  return line + tail;
}

std::string Entry(const std::string& phone, const std::string& name) {
  return EntryLine(phone, name, " 03-07-94  20") + "\r\n";
}

std::string TextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string DataFile(const std::vector<std::string>& head, const std::vector<std::string>& lines) {
  return TextLines(head) + kVerifiedMarker + "\r\n" + TextLines(lines);
}

std::string ConfigText(const ConfigOptions& o) {
  std::vector<std::string> lines = o.head;
  lines.push_back("BBSLOGFILE " + o.logFile);
  lines.push_back("LOGSTYLE " + o.logStyle);
  lines.push_back("TLVLOG " + o.dataDirectory);
  lines.push_back("LASTUSER " + o.lastUser);
  lines.insert(lines.end(), o.tail.begin(), o.tail.end());
  return TextLines(lines);
}

TreeSummary WriteTree(const TreeOptions& o) {
  const std::uint64_t deletedCount = std::max<std::uint64_t>(
      16, static_cast<std::uint64_t>(static_cast<double>(o.entries) * o.stale));
  const NameSet names = MakeNames(o.users, deletedCount, o.seed);
  const std::vector<std::string>& users = names.users;
  const std::vector<std::string>& deleted = names.deleted;
  Random r(o.seed * 0x9E3779B97F4A7C15ULL + 11);
  TreeSummary summary;
  summary.users = o.users;
  summary.entries = o.entries;

  const std::string bbs = o.out + "/BBS";
  summary.directory = bbs;
  MakeDirectory(o.out);
  MakeDirectory(bbs);
  {
    ConfigOptions config;
    config.head = {"; Talverin configuration, shared with the verification door", ";",
                   "SYSOPNAME Dorn Vellacky", "BBSNAME The Generated Board"};
    config.logStyle = o.shortLog ? "FD" : "MAX";
    config.tail = {"CALLBACK YES", "LONGDISTANCE NO"};
    Output cfg(bbs + "/TALVERIN.CFG");
    cfg.Put(ConfigText(config));
  }
  {
    Output log(bbs + "/BBS.LOG");
    log.Line("");
    log.Line("+ 01 Jan 00:00:01 MAX  Begin, v3.01 (task=1)");
    log.Line("= 01 Jan 00:00:02 MAX  Waiting for caller");
    log.Line("+ 01 Jan 00:00:05 TLV  Talverin verification started");
  }
  {
    Output user(bbs + "/USER.BBS");
    std::vector<char> block;
    block.reserve(kUserRecordSize * 4096);
    char record[kUserRecordSize];
    for (const std::string& name : users) {
      FillRecord(r, name, record);
      block.insert(block.end(), record, record + kUserRecordSize);
      if (block.size() >= kUserRecordSize * 4096) {
        user.Put(std::string_view(block.data(), block.size()));
        block.clear();
      }
    }
    user.Put(std::string_view(block.data(), block.size()));
  }
  {
    Output dat(bbs + "/TALVERIN.DAT");
    dat.Line("; Talverin Verification Data");
    dat.Line("; Do not edit while the door is running");
    dat.Line("[GENERAL]");
    dat.Line("Verified=" + std::to_string(o.entries));
    dat.Line("LastRun=01/01/00");
    dat.Line("");
    dat.Line(kVerifiedMarker);
    dat.Line("; Phone      Name                                Date     Flags");
    for (std::uint64_t i = 0; i < o.entries; ++i) {
      if (r.Below(2000) == 0) {
        dat.Line("; verified by the sysop by voice: " + Phone(r));
        ++summary.comments;
      }
      const bool stale = users.empty() || r.Chance(o.stale);
      if (stale) ++summary.staleEntries;
      dat.Line(
          RandomEntry(r, stale ? deleted[r.Below(deleted.size())] : users[r.Below(users.size())]));
    }
  }
  return summary;
}

}  // namespace tlv::test
