/*
 * Keeps a model's objects in an SQLite file and tracks each context's unsaved work against it.
 * Store derives a table layout per entity, opens and upgrades the file, and runs selects under its
 * mutex; ContextState turns rows into objects, registering one per row, and blends pending
 * inserts, edits and deletions into what it fetches. A save goes through SaveWriter in one
 * savepoint, then markSaved settles the objects and didSave passes their IDs to other contexts,
 * which reread them on their own queues.
 */
#include "Store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "BedrockValue/PropertyListDecoder.hpp"
#include "BedrockValue/PropertyListEncoder.hpp"
#include "Stowage/ManagedObject.hpp"
#include "Stowage/Migration.hpp"
#include "Stowage/StoreError.hpp"
#include "ValueOrder.hpp"

namespace stowage::detail {

namespace {

// Chooses the column type to suit what storedValue writes: booleans as 0 or 1, dates as seconds,
// transformable values as encoded bytes. It is used only when a column is made, so changing a
// mapping leaves existing columns as they are.
const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::integer16:
        case AttributeType::integer32:
        case AttributeType::integer64:
        case AttributeType::boolean:
            return "INTEGER";
        case AttributeType::doubleValue:
        case AttributeType::date:
            return "REAL";
        case AttributeType::string:
        case AttributeType::uri:
            return "TEXT";
        case AttributeType::binary:
        case AttributeType::transformable:
            return "BLOB";
    }
    return "BLOB";
}

// How long an open waits for another connection's lock: it may run on the
// main thread, and a store that is busy is opened on a later try.
constexpr int kOpenBusyTimeout = 250;

// The Z_ prefix keeps this name clear of the model's own keys, which may not start with it: folder
// gives Z_ORD_folder.
std::string orderColumn(const std::string& toOne) {
    return "Z_ORD_" + toOne;
}

std::string newIdentifier() {
    std::random_device random;
    std::string text;
    const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) {
        // Counting digits from 0, these dashes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
        text += hex[random() % 16];
    }
    return text;
}

// Appends the predicate to sql as a condition and its values to binds, in the order of the
// question marks, so the caller can bind them by position. A key must be an attribute of the
// entity; a relationship name throws std::invalid_argument like an unknown one.
void appendPredicate(const Predicate& predicate, const Table& table, std::string& sql,
                     std::vector<bedrock::Value>& binds) {
    using Kind = Predicate::Kind;
    switch (predicate.kind()) {
        case Kind::constant:
            sql += predicate.constantValue() ? "1" : "0";
            return;
        case Kind::notCompound:
            sql += "NOT (";
            appendPredicate(predicate.subpredicates().front(), table, sql, binds);
            sql += ")";
            return;
        case Kind::andCompound:
        case Kind::orCompound: {
            // An empty AND holds and an empty OR does not, as in Predicate::evaluate; bare
            // parentheses would be a syntax error.
            if (predicate.subpredicates().empty()) {
                sql += predicate.kind() == Kind::andCompound ? "1" : "0";
                return;
            }
            sql += "(";
            for (std::size_t i = 0; i < predicate.subpredicates().size(); ++i) {
                if (i) sql += predicate.kind() == Kind::andCompound ? " AND " : " OR ";
                appendPredicate(predicate.subpredicates()[i], table, sql, binds);
            }
            sql += ")";
            return;
        }
        case Kind::comparison:
            break;
    }
    const AttributeDescription* attribute = table.entity->attribute(predicate.key());
    if (!attribute)
        throw std::invalid_argument("stowage: no attribute \"" + predicate.key() + "\" in " + table.entity->name());
    std::string column = quoted(attribute->name);
    using Op = Predicate::Operator;
    // A null needs no question mark, so nothing is added to binds here.
    if (predicate.value().isNull()) {
        if (predicate.op() == Op::equal)
            sql += column + " IS NULL";
        else if (predicate.op() == Op::notEqual)
            sql += column + " IS NOT NULL";
        else
            sql += "0";
        return;
    }
    // The value is converted as the column's contents were, so a date is compared as a number and
    // true as 1.
    binds.push_back(Store::storedValue(*attribute, predicate.value()));
    switch (predicate.op()) {
        // Null-safe forms, so NOT and in-memory evaluation agree on absent values.
        case Op::equal:
            sql += column + " IS ?";
            break;
        case Op::notEqual:
            sql += column + " IS NOT ?";
            break;
        case Op::less:
            // Without the null test an absent value would make the comparison NULL, and NOT of
            // NULL is still NULL. With it, NOT (age < 5) also matches rows that have no age, as
            // evaluate does.
            sql += "(" + column + " IS NOT NULL AND " + column + " < ?)";
            break;
        case Op::lessOrEqual:
            sql += "(" + column + " IS NOT NULL AND " + column + " <= ?)";
            break;
        case Op::greater:
            sql += "(" + column + " IS NOT NULL AND " + column + " > ?)";
            break;
        case Op::greaterOrEqual:
            sql += "(" + column + " IS NOT NULL AND " + column + " >= ?)";
            break;
    }
}

}  // namespace

// Builds each entity's layout once: for an attribute title and an ordered link folder, selectList
// is Z_PK, title, folder, Z_ORD_folder, and insertSQL names the last three. Code that binds or
// reads columns counts through the same lists in the same order, so a change of order must be made
// everywhere together.
Store::Store(std::shared_ptr<const ManagedObjectModel> model) : model_(std::move(model)) {
    for (const auto& entity : model_->entities()) {
        Table table;
        // These pointers lead into the model, which the store shares ownership of, so they last as
        // long as the store. Fetches also compare entities by this address.
        table.entity = &entity;
        for (const auto& attribute : entity.attributes()) {
            table.attributes.push_back(&attribute);
            if (!attribute.defaultValue.isNull()) table.defaults.emplace(attribute.name, attribute.defaultValue);
        }
        for (const auto& relationship : entity.relationships()) {
            // A to-many relationship has no column; it is read through the to-one column of its
            // inverse.
            if (relationship.isToMany) continue;
            table.toOnes.push_back(&relationship);
            const auto* inverse =
                model_->requireEntity(relationship.destinationEntity).relationship(relationship.inverseName);
            // The position in an ordered to-many is kept on the member's row, beside the link to
            // its owner.
            if (inverse->isToMany && inverse->isOrdered) table.orderedToOnes.push_back(relationship.name);
        }
        table.selectList = "\"Z_PK\"";
        for (auto* attribute : table.attributes) table.selectList += ", " + quoted(attribute->name);
        for (auto* toOne : table.toOnes) table.selectList += ", " + quoted(toOne->name);
        for (const auto& name : table.orderedToOnes) table.selectList += ", " + quoted(orderColumn(name));
        if (table.columnCount() == 0) {
            // SQLite does not accept an empty column list, so an entity without columns needs this
            // form.
            table.insertSQL = "INSERT INTO " + quoted(entity.name()) + " DEFAULT VALUES";
        } else {
            std::string placeholders = "?";
            for (std::size_t i = 1; i < table.columnCount(); ++i) placeholders += ", ?";
            // The key column is cut from the front of the select list, leaving SQLite to assign
            // the key.
            table.insertSQL = "INSERT INTO " + quoted(entity.name()) + " (" +
                              table.selectList.substr(std::string("\"Z_PK\", ").size()) + ") VALUES (" + placeholders +
                              ")";
        }
        tables_.emplace(entity.name(), std::move(table));
    }
}

std::shared_ptr<Store> Store::open(const std::filesystem::path& file, std::shared_ptr<const ManagedObjectModel> model,
                                   bool alone) {
    // A shared pointer must already own the store when prepare runs, because migrate calls
    // shared_from_this.
    std::shared_ptr<Store> store(new Store(std::move(model)));
    store->prepare(file, alone);
    return store;
}

// Readies the connection in a fixed order: locking and journal mode, the damage check, the version
// check, and only then migrate, which may write. Other standard exceptions are turned into
// StoreError, the one type PersistentContainer catches around open.
void Store::prepare(const std::filesystem::path& file, bool alone) {
    database_ = std::make_unique<Database>(file);
    database_->setBusyTimeout(kOpenBusyTimeout);
    try {
        // Before the first access to the file: only then does WAL mode keep its index in memory.
        if (alone) database_->execute("PRAGMA locking_mode=EXCLUSIVE");
        bedrock::Value mode = database_->scalar("PRAGMA journal_mode=WAL");
        // A matter of the file system, not of the file.
        if (!mode.asText() || *mode.asText() != "wal")
            throw StoreError::cannotOpen("WAL mode is not available", SQLITE_CANTOPEN);
        // With a write-ahead log this level syncs at checkpoints rather than at each commit: a
        // power loss may undo the latest saves but does not corrupt the file.
        database_->execute("PRAGMA synchronous=NORMAL");
        bedrock::Value check = database_->scalar("PRAGMA quick_check");
        if (!check.asText() || *check.asText() != "ok")
            throw StoreError::cannotOpen("the file is damaged: " + (check.asText() ? *check.asText() : "?"));
        // SQLite reports 0 for a file that was never given a version, which is how migrate
        // recognises a new store.
        std::int64_t storedVersion = database_->scalar("PRAGMA user_version").asInteger().value_or(0);
        // A store from a newer model is refused before migrate can touch it: version 4 does not
        // open with a model of version 3.
        if (storedVersion > model_->version())
            throw StoreError::cannotOpen("written by version " + std::to_string(storedVersion) + " of model " +
                                         model_->name());
        migrate(storedVersion);
        // Only the opening uses the short wait; from here on statements get the usual one.
        database_->setBusyTimeout(Database::kBusyTimeout);
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& error) {
        throw StoreError::cannotOpen(error.what());
    }
}

// Copies the raw stored values under their column names, so a migration step can read tables and
// columns the new model has dropped. Everything is held in memory at once.
std::map<std::string, std::vector<std::map<std::string, bedrock::Value>>> Store::readAllTables() {
    std::map<std::string, std::vector<std::map<std::string, bedrock::Value>>> all;
    // An underscore is a wildcard in LIKE, so it is escaped; otherwise Z_% would also leave out a
    // table named Zoo.
    Statement names(database_->handle(),
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'Z\\_%' ESCAPE '\\' "
                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    std::vector<std::string> tableNames;
    while (names.step()) tableNames.push_back(*names.column(0).asText());
    for (const auto& name : tableNames) {
        // Table names come from the file; they are quoted and only ever read.
        std::string escaped;
        // A double quote inside a quoted name is written twice, so a"b becomes a""b.
        for (char c : name) escaped += c == '"' ? std::string("\"\"") : std::string(1, c);
        Statement rows(database_->handle(), "SELECT * FROM \"" + escaped + "\" ORDER BY \"Z_PK\"");
        auto& list = all[name];
        while (rows.step()) {
            std::map<std::string, bedrock::Value> row;
            for (int i = 0; i < rows.columnCount(); ++i) row[rows.columnName(i)] = rows.column(i);
            list.push_back(std::move(row));
        }
    }
    return all;
}

// Brings the file to the current schema, creating it if new, in one transaction, so that a
// failure, in the migration step too, undoes all of it. The step's fetches take mutex_ again on
// this thread, so it must be a mutex that allows that.
void Store::migrate(std::int64_t storedVersion) {
    std::lock_guard guard(mutex_);
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
    // halfway through the changes.
    database_->execute("BEGIN IMMEDIATE");
    try {
        bool hasMetadata =
            database_->scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Z_METADATA'").asInteger() > 0;
        if (!hasMetadata) {
            auto others = database_->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'").asInteger();
            // Only a file with no tables and version 0 may become a new store; one that holds
            // other tables is refused.
            if (others.value_or(0) > 0 || storedVersion != 0) throw StoreError::cannotOpen("the file is not a store");
            database_->execute("CREATE TABLE \"Z_METADATA\" (\"key\" TEXT PRIMARY KEY, \"value\")");
            Statement insert(database_->handle(), "INSERT INTO \"Z_METADATA\" VALUES (?, ?)");
            insert.bind(1, "identifier");
            insert.bind(2, newIdentifier());
            insert.step();
            // The statement must be reset before it can take values for the second row.
            insert.reset();
            insert.bind(1, "model");
            insert.bind(2, model_->name());
            insert.step();
        }
        identifier_ =
            database_->scalar("SELECT \"value\" FROM \"Z_METADATA\" WHERE \"key\" = 'identifier'").asText()
                ? *database_->scalar("SELECT \"value\" FROM \"Z_METADATA\" WHERE \"key\" = 'identifier'").asText()
                : newIdentifier();

        // Version 0 means there is nothing to migrate yet: with a model of version 3, a stored 2
        // upgrades, while 0 and 3 do not.
        bool upgrading = storedVersion != 0 && storedVersion < model_->version();
        std::map<std::string, std::vector<std::map<std::string, bedrock::Value>>> oldRows;
        // The old rows must be read before the loop below adds columns, or the step would see them
        // in the new shape.
        if (upgrading && model_->migrationStep()) oldRows = readAllTables();

        // Tables and columns are only added. Those the model no longer declares stay in the file
        // with their data, and a changed attribute type does not alter its column.
        for (const auto& [name, table] : tables_) {
            // AUTOINCREMENT keeps SQLite from reusing the key of a deleted row, so an old object
            // ID cannot come to name a newer object.
            std::string create =
                "CREATE TABLE IF NOT EXISTS " + quoted(name) + " (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT";
            for (auto* attribute : table.attributes)
                create += ", " + quoted(attribute->name) + " " + columnType(attribute->type);
            for (auto* toOne : table.toOnes) create += ", " + quoted(toOne->name) + " INTEGER";
            for (const auto& ordered : table.orderedToOnes) create += ", " + quoted(orderColumn(ordered)) + " INTEGER";
            database_->execute(create + ")");

            std::set<std::string> existing;
            Statement info(database_->handle(), "PRAGMA table_info(" + quoted(name) + ")");
            while (info.step()) existing.insert(*info.column(1).asText());
            // Rows already in the table get NULL in an added column; the model's default values
            // are given only to newly inserted objects.
            auto addColumn = [&](const std::string& column, const char* type) {
                if (!existing.contains(column))
                    database_->execute("ALTER TABLE " + quoted(name) + " ADD COLUMN " + quoted(column) + " " + type);
            };
            for (auto* attribute : table.attributes) addColumn(attribute->name, columnType(attribute->type));
            for (auto* toOne : table.toOnes) addColumn(toOne->name, "INTEGER");
            for (const auto& ordered : table.orderedToOnes) addColumn(orderColumn(ordered), "INTEGER");
            // members selects by these link columns, which would mean scanning the whole table
            // without an index.
            for (auto* toOne : table.toOnes)
                database_->execute("CREATE INDEX IF NOT EXISTS " + quoted("Z_" + name + "_" + toOne->name) + " ON " +
                                   quoted(name) + " (" + quoted(toOne->name) + ")");
        }
        // Written only when it changes, so opening an up-to-date store writes nothing.
        if (storedVersion != model_->version())
            database_->execute("PRAGMA user_version = " + std::to_string(model_->version()));

        // The step works through an ordinary context on the new schema. It is called directly on
        // this thread, not through the context's queue, and the context is not registered with the
        // store, so no merges reach it.
        if (upgrading && model_->migrationStep()) {
            auto state =
                std::make_shared<ContextState>(shared_from_this(), ManagedObjectContext::ConcurrencyType::privateQueue,
                                               orbis::DispatchQueue("com.kelda.vzr.stowage.migration"));
            std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(state));
            state->owner = context;
            try {
                MigrationContext migration(storedVersion, std::move(oldRows), *context);
                model_->migrationStep()(migration);
                // This save's savepoint nests inside the open transaction, so its rows become
                // permanent only with the COMMIT below.
                state->save();
            } catch (const StoreError& error) {
                throw StoreError::migrationFailed(error.message(), error.resultCode(), error.systemError());
            } catch (const std::exception& error) {
                throw StoreError::migrationFailed(error.what());
            }
        }
        database_->execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the first error is the one rethrown.
        try {
            database_->execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace stowage::detail

namespace stowage::detail {

const Table& Store::table(const std::string& entityName) const {
    auto found = tables_.find(entityName);
    if (found == tables_.end())
        throw std::invalid_argument("stowage: no entity named \"" + entityName + "\" in model " + model_->name());
    return found->second;
}

// Runs one query and copies its rows out before the lock is released. The question marks in where
// are filled from binds in order, an empty orderBy means key order, and a limit of 0 means no
// limit.
std::vector<Row> Store::select(const Table& table, const std::string& where, const std::vector<bedrock::Value>& binds,
                               const std::string& orderBy, std::size_t limit) {
    std::string sql = "SELECT " + table.selectList + " FROM " + quoted(table.entity->name());
    if (!where.empty()) sql += " WHERE " + where;
    // The key comes last as a tie-break, so rows with equal sort values keep a settled order and a
    // limit cuts at a definite place.
    sql += " ORDER BY " + (orderBy.empty() ? std::string("\"Z_PK\"") : orderBy + ", \"Z_PK\"");
    if (limit) sql += " LIMIT ?";
    std::lock_guard guard(mutex_);
    CachedStatement statement = database_->cached(sql);
    int position = 1;
    for (const auto& value : binds) statement->bind(position++, value);
    // The limit is bound after the others; as its number is not in the text, queries that differ
    // only in it share one cached statement.
    if (limit) statement->bind(position, bedrock::Value(static_cast<long long>(limit)));
    std::vector<Row> rows;
    while (statement->step()) {
        Row row;
        row.key = *statement->column(0).asInteger();
        row.columns.reserve(table.columnCount());
        for (std::size_t i = 0; i < table.columnCount(); ++i)
            row.columns.push_back(statement->column(static_cast<int>(i + 1)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Row> Store::selectKey(const Table& table, std::int64_t key) {
    auto rows = select(table, "\"Z_PK\" = ?", {bedrock::Value(static_cast<long long>(key))}, "", 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Contexts are held weakly, so registration does not keep them alive; entries of dead ones are
// cleared when a new one joins.
void Store::registerContext(const std::shared_ptr<ContextState>& context) {
    std::lock_guard guard(contextsMutex_);
    std::erase_if(contexts_, [](const auto& weak) { return weak.expired(); });
    contexts_.push_back(context);
}

// Tells the other contexts that merge changes about a save. Targets are gathered under the lock
// but used after it, and each merge waits its turn on the target's own queue. The queued block
// holds the target weakly, so a context released meanwhile is skipped.
void Store::didSave(const ContextState* saver, const SaveChanges& changes) {
    std::vector<std::shared_ptr<ContextState>> targets;
    {
        std::lock_guard guard(contextsMutex_);
        for (const auto& weak : contexts_)
            if (auto context = weak.lock(); context && context.get() != saver && context->mergesChanges)
                targets.push_back(context);
    }
    for (const auto& target : targets)
        target->queue.async([weak = std::weak_ptr<ContextState>(target), changes] {
            if (auto context = weak.lock()) context->merge(changes);
        });
}

// Converts an in-memory value to its column form; attributeValue is the way back, and the two must
// change together. A value of the wrong kind is stored as 0 for a boolean or a date, rather than
// refused.
bedrock::Value Store::storedValue(const AttributeDescription& attribute, const bedrock::Value& value) {
    if (value.isNull()) return value;
    switch (attribute.type) {
        case AttributeType::boolean:
            return bedrock::Value(static_cast<long long>(value.asBool().value_or(false) ? 1 : 0));
        case AttributeType::date:
            return bedrock::Value(value.asDate() ? value.asDate()->timeIntervalSinceReferenceDate : 0.0);
        case AttributeType::transformable:
            return bedrock::Value(bedrock::PropertyListEncoder().write(value));
        default:
            return value;
    }
}

bedrock::Value Store::attributeValue(const AttributeDescription& attribute, const bedrock::Value& stored) {
    if (stored.isNull()) return stored;
    switch (attribute.type) {
        case AttributeType::boolean:
            return bedrock::Value(stored.asInteger().value_or(0) != 0);
        case AttributeType::date:
            return bedrock::Value(bedrock::Date{stored.asReal().value_or(0)});
        case AttributeType::doubleValue:
            return bedrock::Value(stored.asReal().value_or(0));
        case AttributeType::transformable:
            // Bytes that do not decode, or a column holding something other than data, read as
            // null, so one bad value does not fail a whole fetch.
            if (const bedrock::Data* data = stored.asData()) {
                try {
                    return bedrock::PropertyListDecoder::parse(*data);
                } catch (const std::exception&) {
                    return bedrock::Value();
                }
            }
            return bedrock::Value();
        default:
            return stored;
    }
}

// Context state.

std::shared_ptr<ManagedObject> ContextState::insert(const std::string& entityName) {
    const EntityDescription& entity = store->model().requireEntity(entityName);
    std::shared_ptr<ManagedObject> object = entity.makeInstance();
    object->entity_ = &entity;
    object->context_ = weak_from_this();
    // Temporary keys count upwards within the context, so among unsaved inserts key order is
    // insertion order; fetch and members rely on it.
    object->id_ = ManagedObjectID(store->identifier(), entity.name(), nextTemporaryKey++, true);
    object->inserted_ = true;
    object->values_ = store->table(entity.name()).defaults;
    // A new object's links are marked resolved with no target, so reading one answers null without
    // asking the store.
    for (const auto& relationship : entity.relationships())
        if (!relationship.isToMany) object->toOne_[relationship.name] = ManagedObject::ToOne{std::nullopt, {}, true};
    inserted.push_back(object);
    ++insertedCount[&entity];
    return object;
}

// The zero characters keep the parts apart: without them, key ab with text c would meet key a with
// text bc. Names cannot contain one, as the model admits only letters, digits and underscores.
std::string ContextState::textIndexKey(const EntityDescription& entity, std::string_view key, std::string_view text) {
    std::string indexKey = entity.name();
    indexKey += '\0';
    indexKey += key;
    indexKey += '\0';
    indexKey += text;
    return indexKey;
}

// Moves an unsaved insert from the bucket of its old text to that of the new one, passing over a
// side that is not text. The buckets hold bare pointers, so an object has to leave them before it
// goes away, as it does in deleteObject.
void ContextState::textChanged(ManagedObject& object, std::string_view key, const bedrock::Value& old,
                               const bedrock::Value& now) {
    if (!object.inserted_) return;
    if (const std::string* text = old.asText()) {
        auto found = insertedByText.find(textIndexKey(*object.entity_, key, *text));
        if (found != insertedByText.end()) std::erase(found->second, &object);
    }
    if (const std::string* text = now.asText())
        insertedByText[textIndexKey(*object.entity_, key, *text)].push_back(&object);
}

// Copies a row into an object. With keepChanges, keys that carry unsaved edits keep their edited
// values and the rest are brought up to date.
void ContextState::apply(ManagedObject& object, const Table& table, const Row& row, bool keepChanges) {
    std::size_t column = 0;
    for (auto* attribute : table.attributes) {
        // The index moves on before a kept key is skipped; otherwise the columns after it would be
        // read one place off.
        const bedrock::Value& stored = row.columns[column++];
        if (keepChanges && object.changedKeys_.contains(attribute->name)) continue;
        object.values_[attribute->name] = Store::attributeValue(*attribute, stored);
    }
    for (auto* toOne : table.toOnes) {
        const bedrock::Value& stored = row.columns[column++];
        if (keepChanges && object.changedKeys_.contains(toOne->name)) continue;
        // Only the key is noted; the target is looked up when destination is first asked. A NULL
        // column leaves the link empty.
        object.toOne_[toOne->name] = ManagedObject::ToOne{stored.asInteger(), {}, false};
        if (auto state = object.context_.lock()) state->indexLink(object, toOne->name);
    }
    for (const auto& ordered : table.orderedToOnes) {
        const bedrock::Value& stored = row.columns[column++];
        if (keepChanges && object.changedKeys_.contains(ordered)) continue;
        object.orderKeys_[ordered] = stored.asInteger().value_or(0);
    }
}

std::shared_ptr<ManagedObject> ContextState::materialize(const Table& table, const Row& row) {
    auto key = std::make_pair(table.entity->name(), row.key);
    // A second fetch of a row updates the registered object and returns the same pointer, so
    // callers in one context share its unsaved edits.
    auto found = registered.find(key);
    if (found != registered.end()) {
        apply(*found->second, table, row, true);
        return found->second;
    }
    std::shared_ptr<ManagedObject> object = table.entity->makeInstance();
    object->entity_ = table.entity;
    // The context must be set before apply, which goes through it to index the object's links.
    object->context_ = weak_from_this();
    object->id_ = ManagedObjectID(store->identifier(), table.entity->name(), row.key, false);
    apply(*object, table, row, false);
    registered.emplace(key, object);
    return object;
}

// Reads the store only when the object is not registered. One marked deleted but not yet saved is
// still returned, so callers check for that.
std::shared_ptr<ManagedObject> ContextState::objectForKey(const std::string& entityName, std::int64_t key) {
    auto found = registered.find(std::make_pair(entityName, key));
    if (found != registered.end()) return found->second;
    const Table& table = store->table(entityName);
    if (auto row = store->selectKey(table, key)) return materialize(table, *row);
    return nullptr;
}

std::vector<std::shared_ptr<ManagedObject>> ContextState::registeredOf(const std::string& entityName) const {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    // The map is sorted by entity name, then key, so an entity's objects stand together from the
    // lowest possible key on.
    auto begin = registered.lower_bound(std::make_pair(entityName, INT64_MIN));
    for (auto it = begin; it != registered.end() && it->first.first == entityName; ++it) objects.push_back(it->second);
    return objects;
}

// Combines stored rows with this context's unsaved work. With nothing pending for the entity,
// SQLite's answer is final. Otherwise the rows are only a starting point: they are tested again in
// memory, joined by edited and inserted objects that match, then sorted and cut here.
std::vector<std::shared_ptr<ManagedObject>> ContextState::fetch(const FetchRequest& request) {
    const Table& table = store->table(request.entityName);
    auto counted = insertedCount.find(table.entity);
    bool pending = counted != insertedCount.end() && counted->second > 0;
    for (const auto& object : deleted) pending = pending || object->entity_ == table.entity;
    if (!pending)
        for (const auto& object : registeredOf(request.entityName)) pending = pending || !object->changedKeys_.empty();

    std::string where, orderBy;
    std::vector<bedrock::Value> binds;
    if (request.predicate) appendPredicate(*request.predicate, table, where, binds);
    for (const auto& sort : request.sortDescriptors) {
        if (!table.entity->attribute(sort.key))
            throw std::invalid_argument("stowage: no attribute \"" + sort.key + "\" to sort " + request.entityName);
        if (!orderBy.empty()) orderBy += ", ";
        orderBy += quoted(sort.key) + (sort.ascending ? " ASC" : " DESC");
    }
    // The limit must wait while work is pending. With rows 1, 2 and 3, a limit of 2 and an unsaved
    // deletion of 1, a limited query would give 1 and 2 and leave only 2, where 2 and 3 are due.
    std::vector<Row> rows = store->select(table, where, binds, orderBy, pending ? 0 : request.fetchLimit);

    std::vector<std::shared_ptr<ManagedObject>> results;
    results.reserve(rows.size());
    for (const auto& row : rows) results.push_back(materialize(table, row));
    if (!pending) return results;

    // Rows matched on their stored values, but materialize kept the unsaved edits, so each object
    // is tested again as it now stands.
    auto matches = [&](const ManagedObject& object) {
        return !object.deleted_ && (!request.predicate || request.predicate->evaluate(object));
    };
    std::set<const ManagedObject*> seen;
    std::vector<std::shared_ptr<ManagedObject>> merged;
    for (auto& object : results) {
        seen.insert(object.get());
        if (matches(*object)) merged.push_back(object);
    }
    // An edit can bring in an object whose stored row does not match: changed from red to blue, it
    // is found here by a fetch for blue.
    for (const auto& object : registeredOf(request.entityName))
        if (!seen.contains(object.get()) && !object->changedKeys_.empty() && matches(*object)) merged.push_back(object);
    // An equality on a text narrows the unsaved inserts to those holding it.
    const Predicate* equality = nullptr;
    // Only a lone comparison or the first part of an AND is considered, since a match must satisfy
    // it. Under OR or NOT that does not follow, so those scan all inserts.
    if (request.predicate) {
        const Predicate& p = *request.predicate;
        if (p.kind() == Predicate::Kind::comparison)
            equality = &p;
        else if (p.kind() == Predicate::Kind::andCompound && !p.subpredicates().empty())
            equality = &p.subpredicates().front();
        if (equality && (equality->kind() != Predicate::Kind::comparison ||
                         equality->op() != Predicate::Operator::equal || !equality->value().isText()))
            equality = nullptr;
    }
    if (equality) {
        auto found = insertedByText.find(textIndexKey(*table.entity, equality->key(), *equality->value().asText()));
        if (found != insertedByText.end()) {
            // A copy is sorted, leaving the bucket as it is; rising temporary keys give insertion
            // order, as in the full scan below.
            std::vector<ManagedObject*> candidates = found->second;
            std::sort(candidates.begin(), candidates.end(),
                      [](const ManagedObject* a, const ManagedObject* b) { return a->id_.key() < b->id_.key(); });
            for (ManagedObject* object : candidates)
                if (object->inserted_ && matches(*object)) merged.push_back(object->shared_from_this());
        }
    } else {
        for (const auto& object : inserted)
            if (object->entity_ == table.entity && matches(*object)) merged.push_back(object);
    }
    // The sort is repeated because edited values may belong elsewhere. Being stable, it leaves
    // ties as built above: stored rows, then edited objects, then inserts.
    if (!request.sortDescriptors.empty())
        std::stable_sort(merged.begin(), merged.end(), [&](const auto& a, const auto& b) {
            for (const auto& sort : request.sortDescriptors) {
                int order = compareValues(a->value(sort.key), b->value(sort.key));
                if (order != 0) return sort.ascending ? order < 0 : order > 0;
            }
            return false;
        });
    if (request.fetchLimit && merged.size() > request.fetchLimit) merged.resize(request.fetchLimit);
    return merged;
}

// Compares by object while the link holds a living one, otherwise by key. A temporary target is
// never matched by key, because temporary keys are numbered apart: unsaved object 1 is not row 1.
bool ContextState::pointsTo(const ManagedObject& object, const std::string& toOneKey, const ManagedObject& target) {
    auto found = object.toOne_.find(toOneKey);
    if (found == object.toOne_.end()) return false;
    if (auto linked = found->second.object.lock()) return linked.get() == &target;
    return found->second.key && !target.id_.isTemporaryID() && *found->second.key == target.id_.key();
}

// Sets a to-one link as an unsaved change; a null destination clears it. The old key is dropped
// and the link marked resolved, so nothing falls back to the stored row. Index entries for the
// former target are left for members to weed out.
void ContextState::link(ManagedObject& object, const std::string& toOneKey,
                        const std::shared_ptr<ManagedObject>& destination) {
    object.toOne_[toOneKey] = ManagedObject::ToOne{std::nullopt, destination, true};
    object.changedKeys_.insert(toOneKey);
    if (auto state = object.context_.lock()) {
        state->indexLink(object, toOneKey);
        state->changed[&object] = object.weak_from_this();
    }
}

void ContextState::noteChanged(ManagedObject& object) {
    if (auto state = object.context_.lock()) state->changed[&object] = object.weak_from_this();
}

std::vector<std::shared_ptr<ManagedObject>> ContextState::changedRegistered() const {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    for (const auto& [address, weak] : changed) {
        auto object = weak.lock();
        // An entry may be out of date: the object may be gone, or its edits dropped by refresh or
        // a merge. Inserts are skipped because they are written whole.
        if (!object || object->changedKeys_.empty() || object->inserted_) continue;
        // An object this context no longer registers, as after a reset, is not to be written.
        auto held = registered.find(std::make_pair(object->entity_->name(), object->id_.key()));
        if (held != registered.end() && held->second == object) objects.push_back(object);
    }
    // In the identity map's order, as the writes always were.
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a->entity_->name(), a->id_.key()) < std::make_pair(b->entity_->name(), b->id_.key());
    });
    return objects;
}

// Files the object under its link's target, by address when the target is alive and by key when
// one is known. Entries are only added here; members checks them against the actual links and
// removes those that no longer hold.
void ContextState::indexLink(ManagedObject& object, const std::string& toOneKey) {
    const ManagedObject::ToOne& link = object.toOne_[toOneKey];
    auto self = object.weak_from_this();
    if (auto target = link.object.lock()) membersByObject[{object.entity_, toOneKey, target.get()}][&object] = self;
    if (link.key) membersByKey[{object.entity_, toOneKey, *link.key}][&object] = self;
}

// Follows a to-one link, reading the target by key on first use and remembering the outcome, a
// miss included. A deleted target answers null even before the deletion is saved.
std::shared_ptr<ManagedObject> ContextState::destination(const ManagedObject& object, const std::string& toOneKey) {
    auto found = object.toOne_.find(toOneKey);
    if (found == object.toOne_.end()) return nullptr;
    ManagedObject::ToOne& link = const_cast<ManagedObject::ToOne&>(found->second);
    if (auto linked = link.object.lock()) return linked->deleted_ ? nullptr : linked;
    if (link.resolved || !link.key) return nullptr;
    const RelationshipDescription* relationship = object.entity_->relationship(toOneKey);
    auto target = objectForKey(relationship->destinationEntity, *link.key);
    link.object = target;
    link.resolved = true;
    return target && !target->deleted_ ? target : nullptr;
}

// Answers the objects whose to-one link leads to the owner. Stored rows are loaded first, which
// registers and indexes them; the indexes then yield those along with unsaved links. pointsTo has
// the last word, so a row relinked in memory no longer appears under its old owner.
std::vector<std::shared_ptr<ManagedObject>> ContextState::members(const ManagedObject& owner,
                                                                  const RelationshipDescription& relationship) {
    const Table& table = store->table(relationship.destinationEntity);
    const std::string& inverse = relationship.inverseName;
    // An unsaved owner has no stored members, and its temporary key might equal some row's real
    // key.
    if (!owner.id_.isTemporaryID())
        for (const auto& row : store->select(table, quoted(inverse) + " = ?",
                                             {bedrock::Value(static_cast<long long>(owner.id_.key()))}, "", 0))
            materialize(table, row);
    std::vector<std::shared_ptr<ManagedObject>> found;
    std::set<const ManagedObject*> seen;
    auto collect = [&](MemberCandidates& candidates) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            auto object = it->second.lock();
            if (!object || object.get() != it->first || !pointsTo(*object, inverse, owner)) {
                it = candidates.erase(it);  // gone, or linked elsewhere (re-added when linked again)
                continue;
            }
            ++it;
            // An object indexed both by address and by key would be listed twice without seen.
            if (object->deleted_ || !seen.insert(object.get()).second) continue;
            if (!object->inserted_) {
                // Saved objects count while this context holds them.
                auto held = registered.find(std::make_pair(object->entity_->name(), object->id_.key()));
                if (held == registered.end() || held->second != object) continue;
            }
            found.push_back(object);
        }
    };
    if (auto byObject = membersByObject.find({table.entity, inverse, &owner}); byObject != membersByObject.end())
        collect(byObject->second);
    if (!owner.id_.isTemporaryID())
        if (auto byKey = membersByKey.find({table.entity, inverse, owner.id_.key()}); byKey != membersByKey.end())
            collect(byKey->second);
    // Saved members by key, then pending ones in insertion order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a->inserted_, a->id_.key()) < std::make_pair(b->inserted_, b->id_.key());
    });
    if (relationship.isOrdered)
        std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
            auto order = [&](const ManagedObject& o) {
                auto it = o.orderKeys_.find(inverse);
                // A member without a position goes last; the stable sort keeps such members in the
                // order set above.
                return it == o.orderKeys_.end() ? INT64_MAX : it->second;
            };
            return order(*a) < order(*b);
        });
    return found;
}

// Marks the object before following its relationships, so a cascade that leads back to it returns
// at once instead of recursing for ever.
void ContextState::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    if (!object || object->deleted_) return;
    object->deleted_ = true;
    for (const auto& relationship : object->entity_->relationships()) {
        const RelationshipDescription* inverse =
            store->model().requireEntity(relationship.destinationEntity).relationship(relationship.inverseName);
        std::vector<std::shared_ptr<ManagedObject>> related;
        if (relationship.isToMany) {
            related = members(*object, relationship);
        } else {
            object->deleted_ = false;  // read the link before it counts as gone
            if (auto target = destination(*object, relationship.name)) related.push_back(target);
            object->deleted_ = true;
        }
        // Rules other than cascade and nullify leave the related objects alone. Nullify has work
        // only when the inverse is a to-one, as a to-many inverse has no column to clear, and only
        // while that link still points here.
        for (const auto& target : related) {
            if (relationship.deleteRule == DeleteRule::cascade) {
                deleteObject(target);
            } else if (relationship.deleteRule == DeleteRule::nullify && !inverse->isToMany &&
                       pointsTo(*target, inverse->name, *object)) {
                link(*target, inverse->name, nullptr);
            }
        }
    }
    // An insert that was never saved just leaves the pending list, with no row to delete. Its
    // texts are taken out of the index while inserted_ is still set, since textChanged ignores
    // other objects.
    if (object->inserted_) {
        std::erase(inserted, object);
        --insertedCount[object->entity_];
        for (const auto& [key, value] : object->values_) textChanged(*object, key, value, bedrock::Value());
        object->inserted_ = false;
    } else {
        // It stays registered until the save, so later lookups find the deletion mark and not a
        // fresh copy from the store.
        deleted.push_back(object);
    }
}

bool ContextState::hasChanges() const {
    if (!inserted.empty() || !deleted.empty()) return true;
    return !changedRegistered().empty();
}

// Writes one save's rows inside a savepoint: new rows whole, then the
// changed columns of updated ones, then deletions. On failure the savepoint
// is rolled back and StoreError thrown; the objects are left as they were.
class ContextState::SaveWriter {
public:
    explicit SaveWriter(ContextState& context) : context_(context), db_(context.store->database()) {}

    // Answers the keys the new rows got.
    NewKeys write(const std::vector<std::shared_ptr<ManagedObject>>& updated) {
        // A savepoint works both by itself and inside a transaction, as when a migration step's
        // changes are saved within migrate.
        db_.executeCached("SAVEPOINT stowage_save");
        try {
            // The order matters: inserts and the links between them come first, so that updated
            // rows can link to the keys just given out.
            writeDeferredLinks(insertRows());
            updateRows(updated);
            deleteRows();
            db_.executeCached("RELEASE stowage_save");
        } catch (const std::exception& error) {
            try {
                // Rolling back to a savepoint leaves it open; the release is what ends it. Errors
                // from either are dropped in favour of the first one.
                db_.executeCached("ROLLBACK TO stowage_save");
                db_.executeCached("RELEASE stowage_save");
            } catch (...) {
            }
            if (dynamic_cast<const StoreError*>(&error)) throw;
            throw StoreError::sqlite(error.what());
        }
        return std::move(newKeys_);
    }

private:
    using Columns = std::vector<std::pair<std::string, bedrock::Value>>;
    // A new row's to-one links that wait for their targets' keys.
    using DeferredLinks = std::vector<std::pair<ManagedObject*, std::vector<std::string>>>;

    // A deleted target counts as none, so its key is not written. An unsaved target is looked up
    // among the keys given out so far.
    bedrock::Value keyOf(const std::shared_ptr<ManagedObject>& target) const {
        if (!target || target->deleted_) return bedrock::Value();
        if (!target->id_.isTemporaryID()) return bedrock::Value(static_cast<long long>(target->id_.key()));
        auto found = newKeys_.find(target.get());
        return found == newKeys_.end() ? bedrock::Value() : bedrock::Value(static_cast<long long>(found->second));
    }

    // The stored value of a to-one link.
    bedrock::Value linkValue(ManagedObject& object, const std::string& toOne) const {
        auto& link = object.toOne_[toOne];
        auto target = link.object.lock();
        // A link not yet followed has only its stored key and writes that back; otherwise the
        // target decides, and a cleared link gives NULL.
        if (target || link.resolved || !link.key) return keyOf(target);
        return bedrock::Value(static_cast<long long>(*link.key));
    }

    static bedrock::Value orderValue(const ManagedObject& object, const std::string& toOne) {
        auto it = object.orderKeys_.find(toOne);
        return it == object.orderKeys_.end() ? bedrock::Value() : bedrock::Value(static_cast<long long>(it->second));
    }

    // A link to an object inserted later in this save: written once that has a key.
    bool pendingLink(ManagedObject& object, const std::string& toOne) const {
        // This also covers a row that links to itself, whose key is unknown until it has been
        // written.
        auto target = object.toOne_[toOne].object.lock();
        return target && !target->deleted_ && target->id_.isTemporaryID() && !newKeys_.contains(target.get());
    }

    // Writes the given columns of a stored row.
    void updateColumns(ManagedObject& object, const Columns& columns) {
        // Without columns the statement would have an empty SET, which is not valid SQL.
        if (columns.empty()) return;
        std::string sql = "UPDATE " + quoted(object.entity_->name()) + " SET ";
        for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + quoted(columns[i].first) + " = ?";
        CachedStatement statement = db_.cached(sql + " WHERE \"Z_PK\" = ?");
        int position = 1;
        for (const auto& [column, value] : columns) statement->bind(position++, value);
        // An object inserted in this save keeps its temporary ID until markSaved, so its row key
        // comes from newKeys_.
        std::int64_t key = object.id_.isTemporaryID() ? newKeys_.at(&object) : object.id_.key();
        statement->bind(position, bedrock::Value(static_cast<long long>(key)));
        statement->run();
    }

    // Whole rows in insertion order, links included where their targets
    // have keys already.
    DeferredLinks insertRows() {
        DeferredLinks deferred;
        for (const auto& object : context_.inserted) {
            const Table& table = context_.store->table(object->entity_->name());
            CachedStatement statement = db_.cached(table.insertSQL);
            int position = 1;
            for (auto* attribute : table.attributes)
                statement->bind(position++, Store::storedValue(*attribute, object->value(attribute->name)));
            std::vector<std::string> later;
            for (auto* toOne : table.toOnes) {
                // Suppose A links to B, which is inserted after it: A's row is written with NULL,
                // B gets key 8, and writeDeferredLinks then sets A's link to 8. Rows linking to
                // each other work the same way.
                if (pendingLink(*object, toOne->name)) {
                    later.push_back(toOne->name);
                    statement->bind(position++, bedrock::Value());
                } else {
                    statement->bind(position++, linkValue(*object, toOne->name));
                }
            }
            for (const auto& ordered : table.orderedToOnes) statement->bind(position++, orderValue(*object, ordered));
            statement->run();
            // Must be read before the next insert, which would replace it.
            newKeys_[object.get()] = db_.lastInsertRowID();
            if (!later.empty()) deferred.emplace_back(object.get(), std::move(later));
        }
        return deferred;
    }

    void writeDeferredLinks(const DeferredLinks& deferred) {
        for (const auto& [object, toOnes] : deferred) {
            Columns columns;
            for (const auto& toOne : toOnes) columns.emplace_back(toOne, linkValue(*object, toOne));
            updateColumns(*object, columns);
        }
    }

    // The changed attributes, links and orders of saved objects.
    void updateRows(const std::vector<std::shared_ptr<ManagedObject>>& updated) {
        for (const auto& object : updated) {
            const Table& table = context_.store->table(object->entity_->name());
            // Only edited columns are written, so a column another context saved meanwhile is not
            // overwritten with an older value.
            Columns columns;
            for (auto* attribute : table.attributes)
                if (object->changedKeys_.contains(attribute->name))
                    columns.emplace_back(attribute->name,
                                         Store::storedValue(*attribute, object->value(attribute->name)));
            for (auto* toOne : table.toOnes)
                if (object->changedKeys_.contains(toOne->name))
                    columns.emplace_back(toOne->name, linkValue(*object, toOne->name));
            // An order column shares its changed key with the link: a mark on folder writes both
            // folder and Z_ORD_folder.
            for (const auto& ordered : table.orderedToOnes)
                if (object->changedKeys_.contains(ordered))
                    columns.emplace_back(orderColumn(ordered), orderValue(*object, ordered));
            updateColumns(*object, columns);
        }
    }

    void deleteRows() {
        // Unsaved inserts that were deleted do not get into this list, so the IDs here have real
        // keys.
        for (const auto& object : context_.deleted) {
            CachedStatement statement =
                db_.cached("DELETE FROM " + quoted(object->entity_->name()) + " WHERE \"Z_PK\" = ?");
            statement->bind(1, bedrock::Value(static_cast<long long>(object->id_.key())));
            statement->run();
        }
    }

    ContextState& context_;
    Database& db_;
    // Row keys by object address, filled as insertRows goes; the objects learn them only in
    // markSaved, after the whole write has succeeded.
    NewKeys newKeys_;
};

// Checks, writes, then settles the objects. An exception from the checks or the write leaves the
// pending lists whole, so the save can be tried again.
void ContextState::save() {
    std::vector<std::shared_ptr<ManagedObject>> updated;
    // Objects edited and then deleted are left out, as their rows are about to go.
    for (const auto& object : changedRegistered())
        if (!object->deleted_) updated.push_back(object);
    if (inserted.empty() && deleted.empty() && updated.empty()) return;
    checkRequiredValues(inserted);
    checkRequiredValues(updated);

    // Held from the first write through the announcement, so that what takes this lock stays out
    // of the open savepoint and saves are announced in the order they were made.
    std::lock_guard guard(store->lock());
    const NewKeys newKeys = SaveWriter(*this).write(updated);
    store->didSave(this, markSaved(updated, newKeys));
}

void ContextState::checkRequiredValues(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    for (const auto& object : objects)
        for (const auto& attribute : object->entity_->attributes())
            if (!attribute.isOptional && object->value(attribute.name).isNull())
                throw StoreError::validation(object->entity_->name() + "." + attribute.name);
}

// Runs only after the write has gone through. Inserts get permanent IDs and become registered,
// which keeps them alive once the pending list is cleared; deleted objects leave the map. The IDs
// gathered are what other contexts merge.
SaveChanges ContextState::markSaved(const std::vector<std::shared_ptr<ManagedObject>>& updated,
                                    const NewKeys& newKeys) {
    SaveChanges changes;
    for (const auto& object : inserted) {
        object->id_ = ManagedObjectID(store->identifier(), object->entity_->name(), newKeys.at(object.get()), false);
        object->inserted_ = false;
        object->changedKeys_.clear();
        registered[std::make_pair(object->entity_->name(), object->id_.key())] = object;
        changes.insertedOrUpdated.push_back(object->id_);
    }
    for (const auto& object : updated) {
        object->changedKeys_.clear();
        changes.insertedOrUpdated.push_back(object->id_);
    }
    for (const auto& object : deleted) {
        registered.erase(std::make_pair(object->entity_->name(), object->id_.key()));
        changes.deleted.push_back(object->id_);
    }
    inserted.clear();
    changed.clear();
    insertedCount.clear();
    insertedByText.clear();
    deleted.clear();
    return changes;
}

// Brings this context up to date with another's save. Only objects registered here are touched;
// other new rows appear when they are next fetched.
void ContextState::merge(const SaveChanges& changes) {
    for (const auto& id : changes.insertedOrUpdated) {
        auto found = registered.find(std::make_pair(id.entityName(), id.key()));
        if (found == registered.end()) continue;
        const Table& table = store->table(id.entityName());
        // Unsaved edits here survive the merge and would win at the next save.
        if (auto row = store->selectKey(table, id.key())) apply(*found->second, table, *row, true);
    }
    for (const auto& id : changes.deleted) {
        auto found = registered.find(std::make_pair(id.entityName(), id.key()));
        if (found == registered.end()) continue;
        // A deletion elsewhere overrules edits made here: they are dropped, so no later save tries
        // to write the missing row.
        found->second->deleted_ = true;
        found->second->changedKeys_.clear();
        registered.erase(found);
    }
}

void ContextState::refresh(ManagedObject& object) {
    // An unsaved insert has no row to return to, so it keeps its values.
    if (object.inserted_) return;
    object.changedKeys_.clear();
    const Table& table = store->table(object.entity_->name());
    // Nothing is kept back, so the stored values replace the edits; if the row is gone, the values
    // stay but no longer count as changes.
    if (auto row = store->selectKey(table, object.id_.key())) apply(object, table, *row, false);
}

}  // namespace stowage::detail
