// The results store's address: which engine a --results text names, and that a password never shows.
#include "station/store_address.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct AddressCase {
    const char* name;
    const char* text;
    bool ok;
    // Ignored when ok is false; the failing rows put Csv here only to fill the field.
    StoreAddress::Kind kind;
    const char* where; // path or conninfo; for a failure, a part of the message
};

class StoreAddressTest : public ::testing::TestWithParam<AddressCase> {};

// A success compares conninfo for Postgres and path for every file kind, so a Postgres URI must
// come back whole with its query, and a sqlite: prefix must be stripped: "sqlite:results.bin"
// gives "results.bin". A failure must name where in its message and must never contain the literal
// s3cret, even for the rows whose text carries it.
TEST_P(StoreAddressTest, ParsesAs) {
    const AddressCase& c = GetParam();
    const auto address = ParseStoreAddress(c.text);
    ASSERT_EQ(address.ok(), c.ok) << (address ? "" : address.error().text);
    if (!c.ok) {
        EXPECT_NE(address.error().text.find(c.where), std::string::npos) << address.error().text;
        EXPECT_EQ(address.error().text.find("s3cret"), std::string::npos) << address.error().text;
        return;
    }
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(c.kind == StoreAddress::Kind::Postgres ? address->conninfo : address->path, c.where);
}

// Each row's name becomes the gtest case suffix, so names must stay unique and be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Addresses, StoreAddressTest,
    ::testing::Values(
        AddressCase{"Csv", "line.csv", true, StoreAddress::Kind::Csv, "line.csv"},
        AddressCase{"JsonLines", "out/line.JSONL", true, StoreAddress::Kind::JsonLines, "out/line.JSONL"},
        AddressCase{"SqliteBySuffix", "line.sqlite", true, StoreAddress::Kind::Sqlite, "line.sqlite"},
        AddressCase{"SqliteDb", "/var/lib/line.db", true, StoreAddress::Kind::Sqlite, "/var/lib/line.db"},
        AddressCase{"SqlitePrefixAnyName", "sqlite:results.bin", true, StoreAddress::Kind::Sqlite,
                    "results.bin"},
        AddressCase{"PostgresUri", "postgresql://st1@db.line/records?sslmode=verify-full", true,
                    StoreAddress::Kind::Postgres, "postgresql://st1@db.line/records?sslmode=verify-full"},
        AddressCase{"PostgresShortScheme", "postgres://db/x", true, StoreAddress::Kind::Postgres,
                    "postgres://db/x"},
        AddressCase{"Service", "service=line3", true, StoreAddress::Kind::Postgres, "service=line3"},
        AddressCase{"Empty", "", false, StoreAddress::Kind::Csv, "no results store"},
        AddressCase{"UnknownEnding", "line.txt", false, StoreAddress::Kind::Csv, "must end in .csv"},
        AddressCase{"SqliteWithoutPath", "sqlite:", false, StoreAddress::Kind::Csv, "sqlite:"},
        AddressCase{"EmptyService", "service=", false, StoreAddress::Kind::Csv, "service="},
        AddressCase{"PasswordInUri", "postgresql://st1:s3cret@db/records", false, StoreAddress::Kind::Csv,
                    "postgresql://st1:***@db/records"},
        AddressCase{"PasswordKeyword", "postgresql://db/records?password=s3cret", false,
                    StoreAddress::Kind::Csv, "PGPASSWORD"}),
    [](const auto& row) { return std::string(row.param.name); });

// Only the password segment turns into ***, in both the URI and the key=value form; a text without
// a password passes unchanged.
TEST(MaskPassword, HidesOnlyThePassword) {
    EXPECT_EQ(MaskPassword("postgresql://u:pw@h:5432/d"), "postgresql://u:***@h:5432/d");
    EXPECT_EQ(MaskPassword("postgresql://u@h/d"), "postgresql://u@h/d");
    EXPECT_EQ(MaskPassword("host=h password=pw dbname=d"), "host=h password=*** dbname=d");
}

} // namespace
} // namespace ostrel
