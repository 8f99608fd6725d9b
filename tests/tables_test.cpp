// Reads the edge tables out of the built program itself, as the loader would
// find them, and checks their placement, their rows and their figures.
#include "elf_image.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <elf.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Row = std::pair<std::int32_t, std::int32_t>;
using Rows = std::vector<Row>;

// Read on first use and then shared, so the file is loaded once per process. If the constructor
// throws, the static stays unset and the next call tries again.
const ElfImage& program()
{
    static const ElfImage image(program_under_test());
    return image;
}

// Where a stripped program's names are: its debug file, found by build id
// where Debian's debug-symbols packages put it.
std::string debug_file_path()
{
    const std::optional<std::string> id = program().build_id();
    if (!id || id->size() < 3) {
        throw std::runtime_error(program_under_test() +
                                 ": stripped, and no build id to find its debug file by");
    }
    return debug_directory() + "/.build-id/" + id->substr(0, 2) + "/" + id->substr(2) + ".debug";
}

// Whether the tables can be found by name: in the program, or in its debug file.
bool names_at_hand()
{
    return program().has_symbol_table() ||
           (program().build_id() && std::filesystem::exists(debug_file_path()));
}

// Where the names are: the program's own symbol table or, once it is
// stripped as a package ships it, its debug file.
const ElfImage& symbols()
{
    // debug_file is built only on the branch that needs it, so a program with its own symbol table
    // is never asked for a build id. Both images are static, which keeps the pointer valid.
    static const ElfImage* image = [] {
        if (program().has_symbol_table()) {
            return &program();
        }
        static const ElfImage debug_file(debug_file_path());
        return &debug_file;
    }();
    return *image;
}

// The tables are found by name: a stripped program without its debug file
// installed, as an archive's CI tests it, has none to find them by.
class NamedTables : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the bodies can look tables up directly.
    // A stripped program with no build id makes debug_file_path throw, which fails the test
    // instead of skipping it.
    void SetUp() override
    {
        if (!program().has_symbol_table() && !std::filesystem::exists(debug_file_path())) {
            GTEST_SKIP() << program_under_test() << " is stripped, and its debug file " << debug_file_path()
                         << " is not installed (marvolen-dbgsym): the tables cannot be found by name";
        }
    }
};

// The one global definition of a table, or a failed assertion.
ElfObject table_object(const std::string& name)
{
    std::vector<ElfObject> found = symbols().find(name);
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty object, from which
    // rows_of makes no rows.
    if (found.size() != 1) {
        ADD_FAILURE() << name << ": " << found.size() << " symbols of that name, expected exactly one";
        return {};
    }
    ElfObject object = found.front();
    // When the names came from the program itself, find has already placed the object and this
    // repeats the same result.
    program().place(object);  // a debug file holds the names, the program the bytes
    return object;
}

// Whether [address, address + size) lies outside every GNU_RELRO segment,
// which the loader makes read-only before the program runs.
bool outside_relro(std::uint64_t address, std::uint64_t size)
{
    const std::vector<ElfSegment> all = program().segments();
    return std::none_of(all.begin(), all.end(), [&](const ElfSegment& s) {
        return s.type == PT_GNU_RELRO && address < s.address + s.size && s.address < address + size;
    });
}

bool outside_relro(const ElfObject& object)
{
    return outside_relro(object.address, object.size);
}

// Whether [address, address + size) lies in a segment the loader maps writable.
bool in_writable_segment(std::uint64_t address, std::uint64_t size)
{
    const std::vector<ElfSegment> all = program().segments();
    return std::any_of(all.begin(), all.end(), [&](const ElfSegment& s) {
        return s.type == PT_LOAD && (s.flags & PF_W) != 0 && s.address <= address &&
               address + size <= s.address + s.size;
    });
}

// Each byte is widened to unsigned 32 bits before its shift, so the top byte never shifts into a
// signed int's sign bit. The bytes 8c 01 00 00 give 0x18c, which is 396.
std::int32_t little_endian_int32(const unsigned char* p)
{
    const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8U | std::uint32_t{p[2]} << 16U |
                            std::uint32_t{p[3]} << 24U;
    return static_cast<std::int32_t>(u);
}

// Gives the rows in the order the program stores them, which the order checks depend on.
Rows rows_of(const std::string& name)
{
    ElfObject object = table_object(name);
    Rows rows;
    // A row is 8 bytes, the source and then the destination. A tail shorter than that is dropped:
    // 50 bytes still give 6 rows, so a wrong size shows only in the test that checks object.size.
    for (std::size_t i = 0; i + 8 <= object.bytes.size(); i += 8) {
        rows.emplace_back(little_endian_int32(&object.bytes[i]), little_endian_int32(&object.bytes[i + 4]));
    }
    return rows;
}

// The order of the fields matters, since the tables list and figures fill them by position.
struct Figures {
    std::size_t rows;
    std::int32_t min_vertex;
    std::int32_t max_vertex;
    // Counts different vertex numbers across both columns, not different rows.
    std::size_t distinct;
    std::size_t self_loops;
    // Counts the copies after the first, so a row that occurs three times adds 2.
    std::size_t repeated;
    // Counts pairs joined in both directions, once per pair however often their rows repeat.
    std::size_t two_way;
};

// A new field has to be added here as well, or a difference in it would go unnoticed.
bool operator==(const Figures& a, const Figures& b)
{
    return std::tie(a.rows, a.min_vertex, a.max_vertex, a.distinct, a.self_loops, a.repeated, a.two_way) ==
           std::tie(b.rows, b.min_vertex, b.max_vertex, b.distinct, b.self_loops, b.repeated, b.two_way);
}

// GoogleTest uses this to show both sides when EXPECT_EQ on two Figures fails.
std::ostream& operator<<(std::ostream& os, const Figures& f)
{
    return os << "{rows " << f.rows << ", vertices " << f.min_vertex << ".." << f.max_vertex << ", distinct "
              << f.distinct << ", self-loops " << f.self_loops << ", repeated " << f.repeated << ", two-way "
              << f.two_way << "}";
}

// The set is ordered, and figures takes its first and last elements as the lowest and highest
// vertex.
std::set<std::int32_t> vertices(const Rows& rows)
{
    std::set<std::int32_t> v;
    for (const Row& r : rows) {
        v.insert(r.first);
        v.insert(r.second);
    }
    return v;
}

Figures figures(const Rows& rows)
{
    Figures f{rows.size(), 0, 0, 0, 0, 0, 0};
    const std::set<std::int32_t> v = vertices(rows);
    // An empty set has no first element to read; an empty table keeps 0 for both bounds.
    if (!v.empty()) {
        f.min_vertex = *v.begin();
        f.max_vertex = *v.rbegin();
    }
    f.distinct = v.size();
    std::set<Row> seen;
    for (const Row& r : rows) {
        if (r.first == r.second) {
            ++f.self_loops;
        }
        // insert reports false when the row is already in the set, which marks this one as a copy.
        if (!seen.insert(r).second) {
            ++f.repeated;
        }
    }
    // Walking seen instead of rows ignores copies, and first < second takes each pair once and
    // leaves self-loops out. In tinyDG, {2, 3} with {3, 2} and {6, 8} with {8, 6} give the
    // expected 2.
    for (const Row& r : seen) {
        if (r.first < r.second && seen.count({r.second, r.first}) != 0) {
            ++f.two_way;
        }
    }
    return f;
}

// Repeated rows count again. A vertex with no outgoing row gets no entry, not a 0, and
// missing_from relies on that.
std::map<std::int32_t, int> out_degrees(const Rows& rows)
{
    std::map<std::int32_t, int> d;
    for (const Row& r : rows) {
        ++d[r.first];
    }
    return d;
}

// A self-loop counts once here and once in out_degrees.
std::map<std::int32_t, int> in_degrees(const Rows& rows)
{
    std::map<std::int32_t, int> d;
    for (const Row& r : rows) {
        ++d[r.second];
    }
    return d;
}

// The vertices that occur in the table but never in the given degree map.
std::set<std::int32_t> missing_from(const Rows& rows, const std::map<std::int32_t, int>& degrees)
{
    std::set<std::int32_t> missing;
    for (const std::int32_t v : vertices(rows)) {
        if (degrees.count(v) == 0) {
            missing.insert(v);
        }
    }
    return missing;
}

int max_degree(const std::map<std::int32_t, int>& degrees)
{
    int most = 0;
    for (const auto& entry : degrees) {
        most = std::max(most, entry.second);
    }
    return most;
}

// The min keeps the iterator within the rows: asking for 8 of 5 rows gives 5, so a short table
// fails the comparison instead of being read past its end.
Rows prefix(const Rows& rows, std::size_t n)
{
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(n, rows.size()))};
}

// The rows keep the table's order; they are not reversed.
Rows suffix(const Rows& rows, std::size_t n)
{
    return {rows.end() - static_cast<std::ptrdiff_t>(std::min(n, rows.size())), rows.end()};
}

// Order and repeats are kept, so the result can be compared with a literal run of rows.
Rows rows_from(const Rows& rows, std::int32_t source)
{
    Rows from;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(from),
                 [&](const Row& r) { return r.first == source; });
    return from;
}

// The rows of the generated tables as tools/gen_tables.py makes them;
// generated_tables_are_current holds main.cpp to the same.
namespace generated {
#include "generated_tables.inc"
}

template <std::size_t N> Rows rows_of_array(const int (&table)[N][2])
{
    Rows rows;
    for (const auto& row : table) {
        rows.emplace_back(row[0], row[1]);
    }
    return rows;
}

const Rows euler5 = {{1, 0}, {0, 3}, {3, 4}, {4, 0}, {0, 2}, {2, 1}};

Rows euler6_rows()
{
    Rows rows = euler5;
    rows.emplace_back(4, 5);
    return rows;
}
const Rows euler6 = euler6_rows();

Rows euler8_rows()
{
    Rows rows = euler6;
    rows.insert(rows.end(), {{5, 6}, {6, 7}, {7, 5}});
    return rows;
}
const Rows euler8 = euler8_rows();

const Rows tiny = {{4, 2},  {2, 3},  {3, 2}, {6, 0},   {0, 1},  {2, 0}, {11, 12}, {12, 9},
                   {9, 10}, {9, 11}, {7, 9}, {10, 12}, {11, 4}, {4, 3}, {3, 5},   {6, 8},
                   {8, 6},  {5, 4},  {0, 5}, {6, 4},   {6, 9},  {7, 6}};

// Every table's rows, as the tests know them without the program.
const std::map<std::string, Rows>& known_rows()
{
    static const std::map<std::string, Rows> rows = {
        {"eulerDG_5_1_1", euler5},
        {"eulerDG_6_1_1", euler6},
        {"eulerDG_8_2_2", euler8},
        {"tinyDG", tiny},
        {"mediumDG", rows_of_array(generated::mediumDG)},
        {"marvolen_roads", rows_of_array(generated::marvolen_roads)},
    };
    return rows;
}

std::vector<unsigned char> little_endian_bytes(const Rows& rows)
{
    std::vector<unsigned char> bytes;
    for (const Row& r : rows) {
        for (const std::int32_t v : {r.first, r.second}) {
            const auto u = static_cast<std::uint32_t>(v);
            for (unsigned shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<unsigned char>(u >> shift));
            }
        }
    }
    return bytes;
}

// A run of a table's rows in the program, and the section that holds it.
struct Place {
    std::uint64_t address;
    ElfSection section;
};

// Every run of the bytes in a section the program loads from its file, TLS
// images and read-only data included, so that a table found in the wrong
// place is found and named.
std::vector<Place> runs_of(const std::vector<unsigned char>& bytes)
{
    std::vector<Place> found;
    for (const ElfSection& s : program().sections()) {
        if ((s.flags & SHF_ALLOC) == 0 || s.type == SHT_NOBITS || s.size < bytes.size()) {
            continue;
        }
        const std::vector<unsigned char> data = program().contents(s);
        const std::boyer_moore_horspool_searcher searcher(bytes.begin(), bytes.end());
        for (auto at = std::search(data.begin(), data.end(), searcher); at != data.end();
             at = std::search(std::next(at), data.end(), searcher)) {
            found.push_back({s.address + static_cast<std::uint64_t>(at - data.begin()), s});
        }
    }
    return found;
}

// Each table's own runs of its rows: a run that lies inside a longer
// table's run is that table's, as eulerDG_5_1_1's rows begin
// eulerDG_6_1_1's, whose rows begin eulerDG_8_2_2's.
const std::vector<Place>& own_runs(const std::string& name)
{
    static const std::map<std::string, std::vector<Place>> own = [] {
        std::map<std::string, std::vector<Place>> all;
        for (const auto& table : known_rows()) {
            all[table.first] = runs_of(little_endian_bytes(table.second));
        }
        std::map<std::string, std::vector<Place>> kept;
        for (const auto& table : all) {
            const std::uint64_t size = known_rows().at(table.first).size() * 8;
            for (const Place& run : table.second) {
                bool inside_another = false;
                for (const auto& other : all) {
                    const std::uint64_t other_size = known_rows().at(other.first).size() * 8;
                    for (const Place& around : other.second) {
                        inside_another =
                            inside_another || (other_size > size && around.address <= run.address &&
                                               run.address + size <= around.address + other_size);
                    }
                }
                if (!inside_another) {
                    kept[table.first].push_back(run);
                }
            }
        }
        return kept;
    }();
    static const std::vector<Place> none;
    const auto found = own.find(name);
    return found == own.end() ? none : found->second;
}

std::string describe(const std::vector<Place>& runs)
{
    std::ostringstream os;
    for (const Place& run : runs) {
        os << "\n  at 0x" << std::hex << run.address << " in " << run.section.name;
    }
    return os.str();
}

struct Table {
    std::string name;
    Figures expected;
};

// TablePages walks this list too, and reports any symbol in the tables' pages whose name is not in
// it. The figures must also agree with the tests below: marvolen_roads spans 0..999 with 996
// distinct vertices, which leaves the four gaps that LacksExactlyFourVertexNumbers names.
const std::vector<Table> tables = {
    // name               rows  vertices    distinct loops repeated two-way
    {"eulerDG_5_1_1", {6, 0, 4, 5, 0, 0, 0}},  {"eulerDG_6_1_1", {7, 0, 5, 6, 0, 0, 0}},
    {"eulerDG_8_2_2", {10, 0, 7, 8, 0, 0, 0}}, {"tinyDG", {22, 0, 12, 13, 0, 0, 2}},
    {"mediumDG", {147, 0, 49, 50, 3, 11, 4}},  {"marvolen_roads", {3984, 0, 999, 996, 40, 68, 171}},
};

void PrintTo(const Table& t, std::ostream* os)
{
    *os << t.name;
}

// SetUp comes from NamedTables, so the skip for missing names covers these tests, and
// WithParamInterface adds GetParam.
class EachTable : public NamedTables, public testing::WithParamInterface<Table> {};

TEST_P(EachTable, IsOneWritableInitialisedGlobalObjectOfItsSize)
{
    const Table& t = GetParam();
    const ElfObject object = table_object(t.name);
    EXPECT_EQ(object.binding, unsigned{STB_GLOBAL});
    EXPECT_EQ(object.type, unsigned{STT_OBJECT});
    // A row is two 32-bit integers, so tinyDG's 22 rows must take 176 bytes.
    EXPECT_EQ(object.size, t.expected.rows * 8);
    // Besides the placement, this type is what lets place copy the bytes that rows_of decodes.
    EXPECT_EQ(object.section_type, std::uint32_t{SHT_PROGBITS}) << "in " << object.section;
    // Masking first means that other flags on the section do not matter here.
    EXPECT_EQ(object.section_flags & (SHF_WRITE | SHF_ALLOC), std::uint64_t{SHF_WRITE | SHF_ALLOC})
        << "in " << object.section;
    EXPECT_EQ(object.section_flags & SHF_EXECINSTR, 0U) << "in " << object.section;
    // An attribute or a flag that moves a table elsewhere, into .rodata say,
    // can make that section writable and so still pass the checks above.
    EXPECT_EQ(object.section, ".data");
    EXPECT_TRUE(outside_relro(object)) << "inside GNU_RELRO, read-only once the program runs";
}

TEST_P(EachTable, HasItsFigures)
{
    const Table& t = GetParam();
    EXPECT_EQ(figures(rows_of(t.name)), t.expected);
}

TEST_P(EachTable, HoldsItsRows)
{
    const Table& t = GetParam();
    EXPECT_EQ(rows_of(t.name), known_rows().at(t.name));
}

// The table's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, EachTable, testing::ValuesIn(tables),
                         [](const testing::TestParamInfo<Table>& p) { return p.param.name; });

// Found by their rows alone, as a stripped program without its debug file
// still holds them: each table exactly once, a run of rows × 8 bytes in
// the data the program loads writable, outside RELRO, one copy for the
// whole program.
class EachTableByRows : public testing::TestWithParam<Table> {};

// That the section is the program's writable data: .data, whose one copy
// the whole program shares.
void expect_program_data(const ElfSection& s)
{
    EXPECT_EQ(s.name, ".data");
    EXPECT_EQ(s.type, std::uint32_t{SHT_PROGBITS}) << "in " << s.name;
    EXPECT_EQ(s.flags & (SHF_WRITE | SHF_ALLOC), std::uint64_t{SHF_WRITE | SHF_ALLOC}) << "in " << s.name;
    EXPECT_EQ(s.flags & SHF_EXECINSTR, 0U) << "in " << s.name;
    EXPECT_EQ(s.flags & SHF_TLS, 0U) << "in " << s.name << ": each thread would have a copy of its own";
}

// That the loader maps [address, address + size) writable, and leaves it so.
void expect_loaded_writable(std::uint64_t address, std::uint64_t size)
{
    EXPECT_TRUE(outside_relro(address, size)) << "inside GNU_RELRO, read-only once the program runs";
    EXPECT_TRUE(in_writable_segment(address, size))
        << "at 0x" << std::hex << address << ", in no segment loaded writable";
}

TEST_P(EachTableByRows, IsOneRunOfItsRowsInWritableProgramData)
{
    const Table& t = GetParam();
    const Rows& rows = known_rows().at(t.name);
    ASSERT_EQ(figures(rows), t.expected) << "the rows the tests look for";
    const std::vector<Place>& found = own_runs(t.name);
    ASSERT_EQ(found.size(), 1U) << t.name << ": its " << rows.size() << " rows are found " << found.size()
                                << " times in " << program_under_test() << describe(found);
    const Place& run = found.front();
    expect_program_data(run.section);
    expect_loaded_writable(run.address, rows.size() * 8);
    // Where the names are at hand, the run is the object of the table's name.
    if (names_at_hand()) {
        EXPECT_EQ(run.address, table_object(t.name).address)
            << t.name << "'s rows lie elsewhere than its symbol";
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, EachTableByRows, testing::ValuesIn(tables),
                         [](const testing::TestParamInfo<Table>& p) { return p.param.name; });

using SmallTables = NamedTables;
using MediumDG = NamedTables;
using MarvolenRoads = NamedTables;

TEST_F(SmallTables, HoldTheirRowsInOrder)
{
    EXPECT_EQ(rows_of("eulerDG_5_1_1"), euler5);
    EXPECT_EQ(rows_of("eulerDG_6_1_1"), euler6);
    EXPECT_EQ(rows_of("eulerDG_8_2_2"), euler8);
    EXPECT_EQ(rows_of("tinyDG"), tiny);
    EXPECT_EQ(rows_of("tinyDG").at(6), Row(11, 12));
}

TEST_F(SmallTables, EulerTablesExtendEachOther)
{
    const Rows five = rows_of("eulerDG_5_1_1");
    const Rows six = rows_of("eulerDG_6_1_1");
    // The six rows of the first table must open the second, and the second's seven must open the
    // third.
    EXPECT_EQ(prefix(six, 6), five);
    EXPECT_EQ(prefix(rows_of("eulerDG_8_2_2"), 7), six);
}

// Out-degree minus in-degree of each vertex that is not balanced.
std::map<std::int32_t, int> imbalance(const Rows& rows)
{
    std::map<std::int32_t, int> d;
    for (const Row& r : rows) {
        // A self-loop adds and takes away one at the same vertex, so it leaves no trace.
        ++d[r.first];
        --d[r.second];
    }
    // erase returns the next iterator and invalidates the old one, so the step is made in the
    // body, not in the loop's header.
    for (auto it = d.begin(); it != d.end();) {
        it = it->second == 0 ? d.erase(it) : std::next(it);
    }
    return d;
}

TEST_F(SmallTables, EulerTablesAreBalancedButForVertices4And5)
{
    // The row {4, 5} gives 4 one more way out and 5 one more way in. The third table adds only the
    // cycle 5, 6, 7, 5, which changes no balance, so both have the degrees of an Euler path from 4
    // to 5.
    const std::map<std::int32_t, int> open_path = {{4, 1}, {5, -1}};
    EXPECT_EQ(imbalance(rows_of("eulerDG_5_1_1")), (std::map<std::int32_t, int>{}));
    EXPECT_EQ(imbalance(rows_of("eulerDG_6_1_1")), open_path);
    EXPECT_EQ(imbalance(rows_of("eulerDG_8_2_2")), open_path);
}

TEST_F(MediumDG, IsOrderedBySourceWithItsStatedRows)
{
    Rows rows = rows_of("mediumDG");
    // An assertion that stops the test, since rows[146] below is read without a bounds check.
    ASSERT_EQ(rows.size(), 147U);
    // Only sources are compared; destinations within one source may come in any order, as 45
    // before 21 does for vertex 1.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const Row& a, const Row& b) { return a.first < b.first; }));
    EXPECT_EQ(prefix(rows, 8), (Rows{{0, 7}, {0, 34}, {1, 14}, {1, 45}, {1, 21}, {1, 22}, {1, 22}, {1, 49}}));
    EXPECT_EQ(suffix(rows, 5), (Rows{{48, 33}, {48, 33}, {49, 34}, {49, 22}, {49, 49}}));
    EXPECT_EQ(rows_from(rows, 1), (Rows{{1, 14}, {1, 45}, {1, 21}, {1, 22}, {1, 22}, {1, 49}}));
    // 49 is the highest vertex, so in a table ordered by source its rows come last.
    EXPECT_EQ(rows_from(rows, 49), suffix(rows, 3));
    EXPECT_EQ(rows[5], Row(1, 22));
    EXPECT_EQ(rows[6], Row(1, 22));
    EXPECT_EQ(rows[146], Row(49, 49));
}

TEST_F(MediumDG, HasItsLoopsSourcesAndSinks)
{
    const Rows rows = rows_of("mediumDG");
    std::set<std::int32_t> loops;
    for (const Row& r : rows) {
        if (r.first == r.second) {
            loops.insert(r.first);
        }
    }
    EXPECT_EQ(loops, (std::set<std::int32_t>{9, 38, 49}));
    // Vertex 21 occurs only as a destination, while 1 and 10 in the next check occur only as
    // sources.
    EXPECT_EQ(missing_from(rows, out_degrees(rows)), std::set<std::int32_t>{21});
    EXPECT_EQ(missing_from(rows, in_degrees(rows)), (std::set<std::int32_t>{1, 10}));
}

TEST_F(MarvolenRoads, HasItsStatedRowsAndNoSortedOrder)
{
    Rows rows = rows_of("marvolen_roads");
    ASSERT_EQ(rows.size(), 3984U);
    EXPECT_EQ(rows[0], Row(396, 138));
    EXPECT_EQ(rows[3983], Row(938, 975));
    EXPECT_EQ(
        prefix(rows, 8),
        (Rows{
            {396, 138}, {138, 396}, {396, 200}, {396, 987}, {138, 928}, {928, 138}, {138, 611}, {138, 269}}));
    EXPECT_EQ(suffix(rows, 5), (Rows{{419, 991}, {262, 822}, {363, 344}, {305, 343}, {938, 975}}));
    // Whole rows are compared here, sources alone in the next check. A table ordered by source
    // only, as mediumDG is, would get past this one and be caught by the next.
    EXPECT_FALSE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_FALSE(std::is_sorted(rows.begin(), rows.end(),
                                [](const Row& a, const Row& b) { return a.first < b.first; }));
}

TEST_F(MarvolenRoads, LacksExactlyFourVertexNumbers)
{
    std::set<std::int32_t> absent;
    const std::set<std::int32_t> present = vertices(rows_of("marvolen_roads"));
    // The range includes 999, so 1000 numbers are tried and four absent ones leave the 996
    // distinct vertices.
    for (std::int32_t v = 0; v <= 999; ++v) {
        if (present.count(v) == 0) {
            absent.insert(v);
        }
    }
    EXPECT_EQ(absent, (std::set<std::int32_t>{194, 348, 706, 826}));
}

TEST_F(MarvolenRoads, DegreesStayWithinTheirBoundsAndReachThem)
{
    const Rows rows = rows_of("marvolen_roads");
    EXPECT_EQ(max_degree(out_degrees(rows)), 12);
    EXPECT_EQ(max_degree(in_degrees(rows)), 11);
    // missing_from starts from vertices that occur in the table, so the four absent numbers are
    // not among these 12 or the 14 below.
    EXPECT_EQ(missing_from(rows, in_degrees(rows)).size(), 12U);
    EXPECT_EQ(missing_from(rows, out_degrees(rows)).size(), 14U);
}

using TablePlaces = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// Where each table lies, [address, address + size): by its name where the
// names are at hand, else by its rows. A table not found once is a failure.
TablePlaces table_places()
{
    TablePlaces places;
    for (const Table& t : tables) {
        if (names_at_hand()) {
            const ElfObject object = table_object(t.name);
            places[t.name] = {object.address, object.address + object.size};
        } else if (own_runs(t.name).size() == 1) {
            const std::uint64_t address = own_runs(t.name).front().address;
            places[t.name] = {address, address + (t.expected.rows * 8)};
        } else {
            ADD_FAILURE() << t.name << ": its rows are found " << own_runs(t.name).size() << " times"
                          << describe(own_runs(t.name));
        }
    }
    return places;
}

// From the first table's first byte to the end of the last.
std::pair<std::uint64_t, std::uint64_t> extent(const TablePlaces& places)
{
    std::uint64_t begin = UINT64_MAX;
    std::uint64_t end = 0;
    for (const auto& place : places) {
        begin = std::min(begin, place.second.first);
        end = std::max(end, place.second.second);
    }
    return {begin, end};
}

// That nothing but the tables and zeros lies in the pages [first, last):
// no other section, no other symbol where the names are at hand, and no
// other byte that is not padding, which a stripped program names no more.
void expect_pages_hold_tables_alone(const TablePlaces& places, std::uint64_t first, std::uint64_t last)
{
    const auto [begin, end] = extent(places);
    for (const ElfSection& s : program().sections()) {
        // A .tbss takes no room of its own in the image.
        const bool tbss = (s.flags & SHF_TLS) != 0 && s.type == SHT_NOBITS;
        const bool takes_room = (s.flags & SHF_ALLOC) != 0 && s.size != 0 && !tbss;
        const bool holds_tables = s.address <= begin && end <= s.address + s.size;
        if (takes_room && !holds_tables && s.address < last && first < s.address + s.size) {
            ADD_FAILURE() << s.name << " at [" << std::hex << s.address << ", " << s.address + s.size
                          << ") shares the tables' pages [" << first << ", " << last << ")";
        }
    }
    const std::vector<unsigned char> image = program().loaded(first, last - first);
    std::vector<bool> in_table(image.size(), false);
    for (const auto& place : places) {
        std::fill(in_table.begin() + static_cast<std::ptrdiff_t>(place.second.first - first),
                  in_table.begin() + static_cast<std::ptrdiff_t>(place.second.second - first), true);
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (!in_table[i] && image[i] != 0) {
            ADD_FAILURE() << "a byte of no table, at 0x" << std::hex << first + i
                          << ", is not zero, in the tables' pages [" << first << ", " << last << ")";
            break;
        }
    }
    if (names_at_hand()) {
        for (const std::string& name : symbols().symbols_within(first, last)) {
            EXPECT_TRUE(places.count(name) != 0)
                << name << " lies in the tables' pages [" << std::hex << first << ", " << last << ")";
        }
    }
}

// In a program that lays them out (linker/table-pages-*.ld), the tables fill
// whole pages that hold nothing else, so that every page after them holds
// what the benchmark's reference holds there. The build's own program has
// the layout when configuring said so; another program, when its first
// table starts a page, as no link without the scripts puts it.
TEST(TablePages, HoldTheTablesAlone)
{
    if (!program_is_static()) {
        GTEST_SKIP() << program_under_test() << " is dynamically linked, and its tables have no layout";
    }
    if (testing_build_program() && MARVOLEN_BUILD_HAS_TABLE_PAGES == 0) {
        GTEST_SKIP() << "this build has no table layout, as configuring said";
    }
    constexpr std::uint64_t page = 4096;  // x86-64's, which the scripts' MAXPAGESIZE is
    const auto places = table_places();
    ASSERT_EQ(places.size(), tables.size()) << "tables found";
    const auto [begin, end] = extent(places);
    ASSERT_LT(begin, end);
    if (!testing_build_program() && begin % page != 0) {
        GTEST_SKIP()
            << program_under_test() << "'s first table starts at 0x" << std::hex << begin
            << ", inside a page: it has no table layout, as a link by gold or by another linker's LTO";
    }
    EXPECT_EQ(begin % page, 0U) << "the first table starts at " << std::hex << begin << ", inside a page";
    const std::uint64_t first = begin - (begin % page);
    const std::uint64_t last = (end + page - 1) / page * page;
    expect_pages_hold_tables_alone(places, first, last);
}

TEST(ElfImage, ErrorsNameTheFileAndTheReason)
{
    try {
        // The constructor must throw, so the next line runs only if it wrongly succeeds.
        const ElfImage missing("/nonexistent/marvolen");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const std::runtime_error& e) {
        // The last part is strerror's text for ENOENT in the C locale, which a program has until
        // it calls setlocale.
        EXPECT_STREQ(e.what(), "/nonexistent/marvolen: cannot open: No such file or directory");
    }
}

}  // namespace
