/*
 * Builds small database files from plain structs, so that tests can start from stored data without
 * running the code that once wrote it. The writer's constructor creates the tables, stamps the
 * version and opens a transaction. Each add() then turns one struct into a map from column name to
 * value and binds that map to a single reused INSERT. close(), or the destructor, commits, and
 * until then no other connection sees the rows. SQLite errors while creating the tables or adding
 * rows are thrown as std::runtime_error.
 */
#pragma once
// Writes a results store in the first version's layout (one flat row per
// run; see docs/linkprobekit-results.md) straight through SQLite, as the old
// program left it on disk.

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BedrockValue/PropertyListEncoder.hpp"
#include "BedrockValue/Value.hpp"

namespace linkprobetest {

// One row of the old table. A field left unset becomes NULL in its column, so a
// default-constructed value gives a row with nothing but its key.
struct V1Result {
    std::optional<double> testDate;  // seconds since 2001
    std::optional<std::string> storeID;
    std::optional<std::string> gpsDeterminedCountry;
    std::optional<std::string> gpsDeterminedStoreAddress;
    std::optional<std::string> userGivenStoreBrand;
    std::optional<std::string> userGivenStoreAddress;
    std::optional<std::string> userGivenStoreCountry;
    // Latitude first, then longitude; add() relies on this order.
    std::optional<std::pair<double, double>> location;
    std::optional<bool> collectedInternalMetrics;
    std::optional<std::string> networkFrequency;
    std::optional<std::string> networkChannel;
    std::optional<int> networkNoise;
    std::optional<int> networkSignalStrength;
    std::optional<std::string> networkType;
    std::optional<int> transferRate;
    std::optional<double> averageSpeed;
    // Host name and whether it was reached. The whole list goes into one column as an encoded
    // dictionary, not into rows of its own.
    std::optional<std::vector<std::pair<std::string, bool>>> hostsReachable;
    std::optional<bool> olvaneServiceFound;
    std::optional<bool> sonderbyHubFound;
    // Stored as given instead of the field of the same name (mistyped values).
    std::map<std::string, bedrock::Value> raw;
};

// Owns the connection and the prepared INSERT. add() is valid until close(); a test that opens the
// file itself must close or destroy the writer first.
class V1StoreWriter {
public:
    // The version number goes into SQLite's user_version and doesn't change the layout. Passing 7,
    // for example, gives the same tables under another number.
    explicit V1StoreWriter(const std::filesystem::path& file, int userVersion = 1) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open fixture");
        // SQLite can't switch to write-ahead mode inside a transaction, so this has to come before
        // the BEGIN at the end.
        exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE \"Z_METADATA\" (\"key\" TEXT PRIMARY KEY, \"value\")");
        exec(
            "INSERT INTO \"Z_METADATA\" VALUES ('identifier', '6B1C0A52-8E0D-4C8F-9C55-3D0C8D1E2F11'), ('model', "
            "'ResultsModel')");
        // Column types in SQLite are only preferences: text that doesn't look like a number stays
        // text even in an INTEGER column. That is what lets the raw values put mistyped data into
        // the file.
        exec(
            "CREATE TABLE \"NetworkTestResult\" (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT, \"testDate\" REAL, "
            "\"storeID\" TEXT, \"gpsDeterminedCountry\" TEXT, \"gpsDeterminedStoreAddress\" TEXT, "
            "\"userGivenStoreBrand\" TEXT, \"userGivenStoreAddress\" TEXT, \"userGivenStoreCountry\" TEXT, "
            "\"location\" BLOB, \"collectedInternalMetrics\" INTEGER, \"networkFrequency\" TEXT, \"networkChannel\" "
            "TEXT, "
            "\"networkNoise\" INTEGER, \"networkSignalStrength\" INTEGER, \"networkType\" TEXT, \"transferRate\" "
            "INTEGER, "
            "\"averageSpeed\" REAL, \"hostsReachable\" BLOB, \"olvaneServiceFound\" INTEGER, \"sonderbyHubFound\" "
            "INTEGER)");
        exec("PRAGMA user_version = " + std::to_string(userVersion));
        exec("BEGIN");
    }
    ~V1StoreWriter() { close(); }

    void add(const V1Result& r) {
        static const char* columns[] = {"testDate",
                                        "storeID",
                                        "gpsDeterminedCountry",
                                        "gpsDeterminedStoreAddress",
                                        "userGivenStoreBrand",
                                        "userGivenStoreAddress",
                                        "userGivenStoreCountry",
                                        "location",
                                        "collectedInternalMetrics",
                                        "networkFrequency",
                                        "networkChannel",
                                        "networkNoise",
                                        "networkSignalStrength",
                                        "networkType",
                                        "transferRate",
                                        "averageSpeed",
                                        "hostsReachable",
                                        "olvaneServiceFound",
                                        "sonderbyHubFound"};
        std::map<std::string, bedrock::Value> values;
        // Only fields that are set enter the map. A name missing from it is later left unbound,
        // which SQLite stores as NULL.
        auto opt = [&](const char* name, const auto& field) {
            if (field) values[name] = bedrock::Value(*field);
        };
        opt("testDate", r.testDate);
        opt("storeID", r.storeID);
        opt("gpsDeterminedCountry", r.gpsDeterminedCountry);
        opt("gpsDeterminedStoreAddress", r.gpsDeterminedStoreAddress);
        opt("userGivenStoreBrand", r.userGivenStoreBrand);
        opt("userGivenStoreAddress", r.userGivenStoreAddress);
        opt("userGivenStoreCountry", r.userGivenStoreCountry);
        if (r.location) {
            bedrock::Dictionary location;
            location.set("latitude", r.location->first);
            location.set("longitude", r.location->second);
            // The pair becomes a dictionary with the keys latitude and longitude, stored as an
            // encoded property list in the BLOB column.
            values["location"] = bedrock::PropertyListEncoder().write(bedrock::Value(std::move(location)));
        }
        if (r.collectedInternalMetrics) values["collectedInternalMetrics"] = *r.collectedInternalMetrics ? 1 : 0;
        opt("networkFrequency", r.networkFrequency);
        opt("networkChannel", r.networkChannel);
        opt("networkNoise", r.networkNoise);
        opt("networkSignalStrength", r.networkSignalStrength);
        opt("networkType", r.networkType);
        opt("transferRate", r.transferRate);
        opt("averageSpeed", r.averageSpeed);
        if (r.hostsReachable) {
            bedrock::Dictionary hosts;
            for (const auto& [host, reachable] : *r.hostsReachable) hosts.set(host, reachable);
            values["hostsReachable"] = bedrock::PropertyListEncoder().write(bedrock::Value(std::move(hosts)));
        }
        if (r.olvaneServiceFound) values["olvaneServiceFound"] = *r.olvaneServiceFound ? 1 : 0;
        if (r.sonderbyHubFound) values["sonderbyHubFound"] = *r.sonderbyHubFound ? 1 : 0;
        // Comes last, so a raw value replaces the one made from the field of the same name. A name
        // that isn't among the columns is never looked up and has no effect.
        for (const auto& [name, value] : r.raw) values[name] = value;

        // Prepared on the first call and kept for later rows. Names and placeholders come from the
        // same array, so their numbers match: 19 columns give 19 question marks.
        if (!insert_) {
            std::string sql = "INSERT INTO \"NetworkTestResult\" (";
            for (std::size_t i = 0; i < std::size(columns); ++i)
                sql += (i ? ", \"" : "\"") + std::string(columns[i]) + "\"";
            sql += ") VALUES (";
            for (std::size_t i = 0; i < std::size(columns); ++i) sql += i ? ", ?" : "?";
            sql += ")";
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(insert_);
        // A reset keeps the old bindings. Without clearing them, a field unset in this row would
        // take over the value of the row before.
        sqlite3_clear_bindings(insert_);
        for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) {
            auto found = values.find(columns[i]);
            // SQLite numbers parameters from 1, so columns[0] is bound at position 1.
            if (found != values.end()) bind(i + 1, found->second);
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // Does nothing on a second call, so the destructor may follow an explicit close. The statement
    // is finalized first because sqlite3_close() refuses to close a connection that still has one.
    void close() {
        if (!db_) return;
        if (insert_) sqlite3_finalize(insert_);
        insert_ = nullptr;
        exec("COMMIT");
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is memory that SQLite allocated, so it is copied before being freed and
            // thrown.
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }
    // Uses the first kind that fits. A value of another kind, such as an array, binds nothing and
    // the column stays NULL. SQLITE_TRANSIENT makes SQLite copy text and bytes, so the caller's
    // map may go away after the call.
    void bind(int position, const bedrock::Value& value) {
        if (auto integer = value.asInteger())
            sqlite3_bind_int64(insert_, position, *integer);
        else if (value.isReal())
            sqlite3_bind_double(insert_, position, *value.asReal());
        else if (const std::string* text = value.asText())
            sqlite3_bind_text(insert_, position, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else if (const bedrock::Data* data = value.asData())
            sqlite3_bind_blob(insert_, position, data->data(), static_cast<int>(data->size()), SQLITE_TRANSIENT);
        else if (auto flag = value.asBool())
            sqlite3_bind_int(insert_, position, *flag ? 1 : 0);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace linkprobetest
