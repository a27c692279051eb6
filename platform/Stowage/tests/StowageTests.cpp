/*
 * Exercises containers, contexts, migration and model checks on real SQLite files. Most tests
 * change objects through the view context, save, and then look from a second place: another
 * context, a reopened container, a child process or a bare sqlite3 connection. The later tests
 * cover files that cannot be used as they are: damaged, too new or unmigratable ones are moved
 * aside and replaced, while those on a full disk or locked by another connection stay where they
 * are. The logger's entries outlive a single container, so tests that check logging take a count
 * first and compare the growth.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "SmallDisk.hpp"
#include "StowageTestModel.hpp"
#include "TestSupport.hpp"

namespace stowage {
namespace {

using namespace std::chrono_literals;
using test::Record;

// The lookup that find() and findOrInsert() take: they ask it for a predicate. It only describes
// the match, so an object inserted through it does not get the name.
struct NameLookup {
    std::string name;
    Predicate predicate() const { return Predicate::equal("name", name); }
};

// Every open() in a test uses the same path, so a second one reads what the first saved.
class StowageTest : public ::testing::Test {
protected:
    std::unique_ptr<PersistentContainer> open(std::int64_t version = 1, ManagedObjectModel::MigrationStep step = {}) {
        auto container = std::make_unique<PersistentContainer>("TestModel", test::makeModel(version, std::move(step)));
        container->setStoreFile(file());
        // The load returns an error, so false means success. An ASSERT cannot be used here,
        // because it returns without a value.
        EXPECT_FALSE(container->loadPersistentStores());
        return container;
    }
    std::filesystem::path file() const { return folder_ / "TestModel.sqlite"; }
    // Without a predicate the request matches every object of the entity.
    std::vector<std::shared_ptr<ManagedObject>> all(ManagedObjectContext& context, const std::string& entity,
                                                    std::optional<Predicate> predicate = {}) {
        FetchRequest request(entity);
        request.predicate = std::move(predicate);
        return context.fetch(request);
    }

    vitrine::testing::TemporaryDirectory folder_;
};

TEST_F(StowageTest, BackgroundSaveReachesTheViewContext) {
    auto container = open();
    auto view = container->viewContext();
    // Has to be on before the background save, or the view context would keep its old values.
    view->setAutomaticallyMergesChangesFromParent(true);
    auto seen = view->insertNewObject<Record>("Record");
    seen->setValue("name", "shown");
    view->save();
    EXPECT_FALSE(view->hasChanges());

    // Written on the background context's queue and read by the waiting main thread, hence atomic.
    std::atomic<bool> saved = false;
    container->performBackgroundTask([&](ManagedObjectContext& context) {
        auto records = context.fetch(FetchRequest("Record"));
        // This is the background context's own object for the row that "seen" stands for, so the 7
        // can reach "seen" only through a merge.
        records.front()->setValue("count", 7);
        auto added = context.insertNewObject("Record");
        added->setValue("name", "added");
        context.save();
        saved = true;
    });
    // The save and the merge finish at different moments, so the wait needs both. Spinning the
    // main run loop, instead of sleeping, lets work queued for the main thread run.
    ASSERT_TRUE(
        orbis::RunLoop::main().spinUntil([&] { return saved && seen->value("count") == bedrock::Value(7); }, 5s));
    EXPECT_EQ(all(*view, "Record").size(), 2u);
    // Values taken over by a merge are not changes of this context; otherwise it would write them
    // back at its next save.
    EXPECT_FALSE(view->hasChanges());
}

TEST_F(StowageTest, OneObjectPerRowAndPendingChangesInFetches) {
    auto container = open();
    auto view = container->viewContext();
    auto first = view->insertNewObject<Record>("Record");
    first->setValue("name", "a");
    EXPECT_TRUE(first->objectID().isTemporaryID());
    EXPECT_TRUE(view->hasChanges());

    // find-or-insert sees the unsaved insert.
    EXPECT_EQ(findOrInsert<Record>(NameLookup{"a"}, *view), first);
    // Nothing matches "b", so an object is inserted, still without a name: the caller has to set
    // what it looked up.
    auto second = findOrInsert<Record>(NameLookup{"b"}, *view);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->name());
    // Neither object is in the file yet, so the count of 2 comes from pending inserts alone.
    EXPECT_EQ(view->count(FetchRequest("Record")), 2u);
    // A pending insert renamed before saving is found by its new name only.
    auto renamed = view->insertNewObject<Record>("Record");
    // Named twice while unsaved, so the lookup of pending inserts by text has an old entry to let
    // go of.
    renamed->setValue("name", "p");
    renamed->setValue("name", "q");
    EXPECT_FALSE(find<Record>(NameLookup{"p"}, *view));
    EXPECT_EQ(find<Record>(NameLookup{"q"}, *view), renamed);
    // Deleting an insert that was never saved withdraws it, so the save below writes only the
    // other two records.
    view->deleteObject(renamed);
    EXPECT_FALSE(find<Record>(NameLookup{"q"}, *view));
    view->save();
    EXPECT_FALSE(first->objectID().isTemporaryID());

    auto again = all(*view, "Record", Predicate::equal("name", "a"));
    ASSERT_EQ(again.size(), 1u);
    // Compares pointers, not values: within one context a row has a single object, whether it is
    // reached by fetch, by identifier or by URI.
    EXPECT_EQ(again.front(), first);
    EXPECT_EQ(view->existingObject(first->objectID()), first);
    EXPECT_EQ(view->existingObject(*container->managedObjectID(first->objectID().uriRepresentation())), first);

    // An unsaved change counts in fetches; a deleted object is gone from them.
    first->setValue("name", "renamed");
    // The row in the file still says "a" here, so the SQL result must be corrected by the unsaved
    // value in both directions: out of this fetch, and into the next one.
    EXPECT_TRUE(all(*view, "Record", Predicate::equal("name", "a")).empty());
    EXPECT_EQ(find<Record>(NameLookup{"renamed"}, *view), first);
    view->deleteObject(second);
    EXPECT_EQ(view->count(FetchRequest("Record")), 1u);
    view->save();

    // Another context has its own object for the same row.
    auto background = container->newBackgroundContext();
    // A background context's objects are used inside performAndWait(), which runs the block as
    // that context's work and returns when it is done.
    background->performAndWait([&] {
        auto theirs = background->existingObject(first->objectID());
        ASSERT_TRUE(theirs);
        // Objects are not shared between contexts; the identifier is what can be carried from one
        // to the other.
        EXPECT_NE(theirs, first);
        EXPECT_EQ(theirs->value("name"), bedrock::Value("renamed"));
        EXPECT_FALSE(background->existingObject(second->objectID()));
    });
}

TEST_F(StowageTest, ValuesOfEveryKindSurviveAReopen) {
    bedrock::Array samples{bedrock::Value(1.5), bedrock::Value(2.25)};
    {
        // The scope closes the first container, so the values checked afterwards must come from
        // the file and not from objects in memory.
        auto container = open();
        auto view = container->viewContext();
        auto record = view->insertNewObject("Record");
        record->setValue("name", "kinds");
        record->setValue("count", 42);
        record->setValue("score", 2.5);
        record->setValue("flag", true);
        record->setValue("when", bedrock::Date{700000000.5});
        record->setValue("bytes", bedrock::Data{0, 1, 255});
        // The escaped space shows that a URL keeps its encoded form on the way through the store.
        record->setURL("link", orbis::URL::parse("https://h.test/a%20b.mp4"));
        record->setValue("samples", samples);
        view->save();
        // A value of the wrong type and an unknown key are refused when they are set, without
        // waiting for a save.
        EXPECT_THROW(record->setValue("count", "text"), std::invalid_argument);
        EXPECT_THROW(record->setValue("missing", 1), std::invalid_argument);
    }
    auto container = open();
    auto records = all(*container->viewContext(), "Record");
    ASSERT_EQ(records.size(), 1u);
    auto& record = *records.front();
    EXPECT_EQ(record.value("count"), bedrock::Value(42));
    EXPECT_EQ(record.value("score"), bedrock::Value(2.5));
    EXPECT_EQ(record.value("flag"), bedrock::Value(true));
    EXPECT_EQ(record.value("when"), bedrock::Value(bedrock::Date{700000000.5}));
    EXPECT_EQ(record.value("bytes"), bedrock::Value(bedrock::Data{0, 1, 255}));
    EXPECT_EQ(record.url("link")->absoluteString(), "https://h.test/a%20b.mp4");
    EXPECT_EQ(record.value("samples"), bedrock::Value(samples));
}

TEST_F(StowageTest, PredicatesAgreeInSQLAndInMemory) {
    auto container = open();
    auto view = container->viewContext();
    const char* names[] = {"alpha", "beta", nullptr, "Gamma"};
    // Gives the rows (alpha, 0, true), (beta, 1, false), (no name, 2, true) and (Gamma, 3, false).
    // The nameless row shows how null compares.
    for (int i = 0; i < 4; ++i) {
        auto record = view->insertNewObject("Record");
        if (names[i]) record->setValue("name", names[i]);
        record->setValue("count", i);
        record->setValue("flag", i % 2 == 0);
    }
    view->save();
    using Op = Predicate::Operator;
    // Null counts as different from any text: not equal to "beta" gives 3, where a plain SQL <>
    // would drop the nameless row and give 2. Ordering leaves it out, so less than "beta" gives 2.
    // An empty AND is true for all 4 rows, and the name with a quote in it is only a text to
    // compare with, so it matches none.
    struct Case {
        Predicate predicate;
        std::size_t expected;
    } cases[] = {
        {Predicate::equal("name", "beta"), 1},
        {Predicate::equal("name", bedrock::Value()), 1},
        {Predicate::compare("name", Op::notEqual, "beta"), 3},
        {Predicate::compare("name", Op::notEqual, bedrock::Value()), 3},
        {Predicate::compare("count", Op::greaterOrEqual, 2), 2},
        {Predicate::compare("count", Op::less, 1.5), 2},
        {Predicate::compare("name", Op::less, "beta"), 2},  // "Gamma" and "alpha": byte order
        {Predicate::equal("flag", true), 2},
        {Predicate::andPredicate({Predicate::equal("flag", true), Predicate::compare("count", Op::greater, 0)}), 1},
        {Predicate::orPredicate({Predicate::equal("name", "alpha"), Predicate::equal("count", 3)}), 2},
        {Predicate::notPredicate(Predicate::equal("name", "alpha")), 3},
        {Predicate::andPredicate({}), 4},
        {Predicate::falsePredicate(), 0},
        {Predicate::equal("name", "x' OR 1=1 --"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate.description());
        EXPECT_EQ(all(*view, "Record", c.predicate).size(), c.expected);  // SQL
        // The same predicate is now applied to every object in turn, so a difference between the
        // two evaluators shows as a different count.
        auto records = all(*view, "Record");
        std::size_t inMemory =
            std::count_if(records.begin(), records.end(), [&](const auto& r) { return c.predicate.evaluate(*r); });
        EXPECT_EQ(inMemory, c.expected);
    }
    FetchRequest sorted("Record");
    // The false means descending. The limit must apply after sorting: counts 3 and 2 are kept, not
    // the first two rows stored.
    sorted.sortDescriptors = {{"count", false}};
    sorted.fetchLimit = 2;
    auto top = view->fetch(sorted);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->value("count"), bedrock::Value(3));
    EXPECT_EQ(Predicate::andPredicate({Predicate::equal("name", "a"), Predicate::equal("count", 1)}).description(),
              "(name == \"a\" AND count == 1)");
}

TEST_F(StowageTest, RelationshipsInversesAndDeleteRules) {
    ManagedObjectID runID;
    {
        // Everything is built and saved in this scope; the deletes further down then work on
        // objects loaded from the file.
        auto container = open();
        auto view = container->viewContext();
        auto run = view->insertNewObject("Run");
        run->setValue("title", "first");
        std::vector<std::shared_ptr<ManagedObject>> probes;
        // Deliberately not in alphabetical order, so that a sorted result cannot pass for the kept
        // order.
        for (const char* host : {"c.test", "a.test", "b.test"}) {
            auto probe = view->insertNewObject("Probe");
            probe->setValue("host", host);
            probes.push_back(probe);
        }
        run->setObjects("probes", probes);
        auto network = view->insertNewObject("Network");
        // Only the network's side is set; the run's side has to follow from the inverse.
        network->setObject("run", run);
        EXPECT_EQ(run->object("network"), network);
        auto late = view->insertNewObject("Probe");
        late->setValue("host", "d.test");
        // Linked from the probe's side, without a position, so it goes to the end of the run's
        // ordered list.
        late->setObject("run", run);
        view->save();
        // Read after the save, when the identifier is permanent; a temporary one would mean
        // nothing to the next container.
        runID = run->objectID();
    }
    auto container = open();
    auto view = container->viewContext();
    auto run = view->existingObject(runID);
    ASSERT_TRUE(run);
    std::vector<std::string> hosts;
    for (const auto& probe : run->objects("probes")) hosts.push_back(*probe->string("host"));
    EXPECT_EQ(hosts, (std::vector<std::string>{"c.test", "a.test", "b.test", "d.test"}));
    EXPECT_EQ(run->object("network")->object("run"), run);

    // Nullify: a deleted probe leaves the run; cascade: a deleted run takes the rest.
    auto removed = run->objects("probes")[1];
    view->deleteObject(removed);
    // The deletion already counts before it is saved: 4 probes less 1.
    EXPECT_EQ(run->objects("probes").size(), 3u);
    view->save();
    // Takes the three remaining probes and the network with it, which leaves all three tables
    // empty.
    view->deleteObject(run);
    view->save();
    EXPECT_EQ(view->count(FetchRequest("Probe")), 0u);
    EXPECT_EQ(view->count(FetchRequest("Network")), 0u);
    EXPECT_EQ(view->count(FetchRequest("Run")), 0u);
}

// Members are found through links made in memory, read from the file and
// merged from another context; moved, deleted and reset members drop out.
TEST_F(StowageTest, MembersFollowEveryKindOfLinkChange) {
    auto container = open();
    auto view = container->viewContext();
    auto hostsOf = [](const std::shared_ptr<ManagedObject>& run) {
        std::vector<std::string> hosts;
        for (const auto& probe : run->objects("probes")) hosts.push_back(*probe->string("host"));
        return hosts;
    };
    // Sets only the probe's own link, so each list read by hostsOf() has to be worked out from the
    // other side.
    auto probe = [&](const char* host, const std::shared_ptr<ManagedObject>& run) {
        auto made = view->insertNewObject("Probe");
        made->setValue("host", host);
        made->setObject("run", run);
        return made;
    };
    auto first = view->insertNewObject("Run");
    first->setValue("title", "first");
    auto second = view->insertNewObject("Run");
    second->setValue("title", "second");
    probe("a.test", first);
    auto moved = probe("b.test", first);
    probe("c.test", first);
    // A second link replaces the first: b.test must leave one list and join the other, though
    // nothing has been saved yet.
    moved->setObject("run", second);
    EXPECT_EQ(hostsOf(first), (std::vector<std::string>{"a.test", "c.test"}));
    EXPECT_EQ(hostsOf(second), (std::vector<std::string>{"b.test"}));
    view->save();

    // Saved members, then a pending one after them; a reset drops the pending one.
    probe("d.test", first);
    EXPECT_EQ(hostsOf(first), (std::vector<std::string>{"a.test", "c.test", "d.test"}));
    // Discards what this context holds along with the unsaved probe, so the run is fetched afresh
    // instead of going on with "first".
    view->reset();
    auto reloaded = all(*view, "Run", Predicate::equal("title", std::string("first")));
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(hostsOf(reloaded[0]), (std::vector<std::string>{"a.test", "c.test"}));

    // A member added and one deleted in another context reach this one on merge.
    view->setAutomaticallyMergesChangesFromParent(true);
    // The identifier crosses into the other context, which then loads its own object for the run.
    auto firstID = reloaded[0]->objectID();
    auto background = container->newBackgroundContext();
    background->performAndWait([&] {
        auto run = background->existingObject(firstID);
        auto last = background->insertNewObject("Probe");
        last->setValue("host", "e.test");
        last->setObject("run", run);
        // Index 0 is "a.test". With "e.test" added at the end, the saved list goes from a, c to c,
        // e.
        background->deleteObject(run->objects("probes")[0]);
        background->save();
    });
    // The run object is the one fetched before the background save, so its list must change
    // without another fetch.
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] {
            return hostsOf(reloaded[0]) == std::vector<std::string>{"c.test", "e.test"};
        },
        orbis::Seconds(10)));
}

TEST_F(StowageTest, FailedSaveWritesNothingAndKeepsChanges) {
    auto container = open();
    auto view = container->viewContext();
    // This record is valid by itself; it is there to show that one object failing its check stops
    // the whole save.
    view->insertNewObject("Record")->setValue("name", "kept");
    view->insertNewObject("Run");  // title is required
    EXPECT_THROW(view->save(), StoreError);
    EXPECT_TRUE(view->hasChanges());
    auto other = container->newBackgroundContext();
    // Asks through another context, because this one would count its own pending insert.
    other->performAndWait([&] { EXPECT_EQ(other->count(FetchRequest("Record")), 0u); });
    // Drops the invalid run as well, which is why the save after it has nothing left to refuse.
    view->reset();
    EXPECT_FALSE(view->hasChanges());
    view->save();  // nothing to save: no error
}

TEST_F(StowageTest, IdentifiersHaveAURIForm) {
    // The false marks a permanent identifier. The URI is made of store, entity and "p" with the
    // key, so key 12 ends in "p12".
    ManagedObjectID id("ABC", "Record", 12, false);
    EXPECT_EQ(id.uriRepresentation(), "x-stowage://ABC/Record/p12");
    EXPECT_EQ(ManagedObjectID::fromURIRepresentation(id.uriRepresentation()), id);
    // In turn: an empty text, no key, no entity name, another scheme, a wrong letter before the
    // key, and characters left over after the number.
    for (const char* bad : {"", "x-stowage://ABC/Record/", "x-stowage://ABC//p1", "http://ABC/Record/p1",
                            "x-stowage://ABC/Record/q1", "x-stowage://ABC/Record/p1x"})
        EXPECT_FALSE(ManagedObjectID::fromURIRepresentation(bad)) << bad;
    auto container = open();
    // The form is valid, but the URI names another store, so this container must not accept the
    // key as one of its own.
    EXPECT_FALSE(container->managedObjectID("x-stowage://other-store/Record/p1"));
}

// Writes one record into the store named by the environment, in a process
// of its own; does nothing in a normal run.
TEST(StowageProcess, DISABLED_WriterHelper) {
    const char* path = std::getenv("STOWAGE_WRITER_FILE");
    // Skips unless the variable is set, so running the disabled tests by hand writes nothing.
    if (!path) GTEST_SKIP();
    PersistentContainer container("TestModel", test::makeModel());
    container.setStoreFile(path);
    ASSERT_FALSE(container.loadPersistentStores());
    container.viewContext()->insertNewObject("Record")->setValue("name", "from another process");
    container.viewContext()->save();
    std::_Exit(0);  // no orderly shutdown: what was saved must already be on disk
}

TEST_F(StowageTest, StoreWrittenByAnotherProcessIsReadBack) {
    // The path travels in the environment because the child is this same test program, started
    // with only the helper test selected.
    const auto [status, output] = vitrine::testing::runOwnTestInChild("StowageProcess.DISABLED_WriterHelper",
                                                                      "STOWAGE_WRITER_FILE='" + file().string() + "'");
    // The helper exits with 0 only after its save returned, so a failed load or save shows here
    // together with the child's output.
    ASSERT_EQ(status, 0) << output;
    auto container = open();
    auto records = all(*container->viewContext(), "Record");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()->value("name"), bedrock::Value("from another process"));
}

TEST_F(StowageTest, UnusableFilesAreMovedAsideAndReplaced) {
    // A store cut to `size` bytes (of its full size when negative, halved).
    auto cutShort = [&](std::intmax_t size) {
        {
            // The container has to be closed before the file is cut. 300 names of 200 characters
            // are 60,000 bytes of text, so the cuts at 4096 bytes and below remove nearly all of
            // it.
            auto container = open();
            for (int i = 0; i < 300; ++i)
                container->viewContext()->insertNewObject("Record")->setValue("name", std::string(200, 'r'));
            container->viewContext()->save();
        }
        std::filesystem::resize_file(
            file(), size < 0 ? std::filesystem::file_size(file()) / 2 : static_cast<std::uintmax_t>(size));
        // A log left beside the file could give SQLite back some of the lost pages. Removing one
        // that is not there is no error.
        std::filesystem::remove(file().string() + "-wal");
    };
    // Which 0 is no database, 1 is a store of version 3, and 2 to 6 take the sizes in turn: half
    // the file, 0, 4096, 1000 and 60 bytes. For example, which 5 reads sizes[3], which is 1000.
    auto makeDamaged = [&](int which) {
        // Clears what the last round left, including its moved file, so that each round starts
        // with only its own damage.
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directories(folder_.path());
        if (which == 0) {
            vitrine::testing::writeFile(file(), std::string(4096, 'x'));  // not a database
        } else if (which == 1) {
            {  // a store written by a newer model
                PersistentContainer newer("TestModel", test::makeModel(3));
                newer.setStoreFile(file());
                ASSERT_FALSE(newer.loadPersistentStores());
            }
        } else {
            const std::intmax_t sizes[] = {-1, 0, 4096, 1000, 60};
            cutShort(sizes[which - 2]);
        }
    };
    for (int which = 0; which < 7; ++which) {
        SCOPED_TRACE(which);
        makeDamaged(which);
        auto before =
            chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; }).size();
        // Version 2 is older than the version 3 store of round 1 and newer than the cut stores,
        // which were written by version 1.
        PersistentContainer container("TestModel", test::makeModel(2));
        container.setStoreFile(file());
        // The load counts as successful even though the old file was unusable; only
        // movedAsideFile() and the log tell of the loss.
        EXPECT_FALSE(container.loadPersistentStores());
        ASSERT_TRUE(container.movedAsideFile());
        EXPECT_TRUE(std::filesystem::exists(*container.movedAsideFile()));
        auto view = container.viewContext();
        EXPECT_EQ(view->count(FetchRequest("Record")), 0u);
        // "Note" exists only from version 2 on, so this save also proves that the new file was
        // built from the current model.
        view->insertNewObject("Note")->setValue("text", "fresh");
        view->save();
        auto after = chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; });
        // Exactly one entry per replaced file, carrying the same path that the container reports.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back().level, chronicle::LogLevel::error);
        ASSERT_TRUE(after.back().userInfo);
        const bedrock::Value* movedTo = after.back().userInfo->find("movedTo");
        ASSERT_TRUE(movedTo && movedTo->asText());
        EXPECT_EQ(*movedTo->asText(), container.movedAsideFile()->string());
    }
}

// A move aside cut short by the process's end (here: at each of its steps)
// is finished at the next load from its record: the file goes where the
// record says, and no record is left behind.
TEST_F(StowageTest, AMoveAsideCutShortIsFinishedAtTheNextLoad) {
    // Has no base class, so a handler for std::exception cannot catch it and it passes out of the
    // load as a sudden end would.
    struct Cut {};
    // Static, so the observer below can read it without a capture.
    static int cutAtStep = 0;
    // Steps: the record, the file.
    for (cutAtStep = 1; cutAtStep <= 2; ++cutAtStep) {
        SCOPED_TRACE(cutAtStep);
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directories(folder_.path());
        vitrine::testing::writeFile(file(), std::string(4096, 'x'));  // not a database
        orbis::paths::setMoveAsideStepObserver([](int step) {
            if (step == cutAtStep) throw Cut{};
        });
        {
            // A container of its own, destroyed before the next load: what was under way is known
            // only from the files left in the folder.
            PersistentContainer cut("TestModel", test::makeModel(2));
            cut.setStoreFile(file());
            EXPECT_THROW(cut.loadPersistentStores(), Cut);
        }
        // Removed before the second load, whose own steps would otherwise throw again.
        orbis::paths::setMoveAsideStepObserver(nullptr);

        PersistentContainer container("TestModel", test::makeModel(2));
        container.setStoreFile(file());
        EXPECT_FALSE(container.loadPersistentStores());
        auto view = container.viewContext();
        view->insertNewObject("Note")->setValue("text", "fresh");
        view->save();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string aside;
        for (const std::string& name : names) {
            EXPECT_FALSE(name.ends_with(".moving")) << name;
            // Skips the log file that may have been moved along with the store; the store itself
            // is the one that must be present.
            if (name.starts_with("TestModel.sqlite.unreadable-") && name.find("-wal") == std::string::npos)
                aside = name;
        }
        ASSERT_FALSE(aside.empty());
    }
}

TEST_F(StowageTest, OlderStoresAreMigrated) {
    {
        // Writes the file with version 1, which knows neither "label" nor "Note".
        auto container = open(1);
        auto record = container->viewContext()->insertNewObject("Record");
        record->setValue("name", "old");
        container->viewContext()->save();
    }
    std::int64_t seenVersion = 0;
    // The step runs inside open(), while the store loads, so the local variable it refers to is
    // still alive.
    auto container = open(2, [&](MigrationContext& migration) {
        seenVersion = migration.sourceVersion();
        // rows() gives the old data as plain values by name, while destination() is a context on
        // the new model. With the one old record this makes a single note, "was old".
        for (const auto& row : migration.rows("Record")) {
            auto note = migration.destination().insertNewObject("Note");
            note->setValue("text", "was " + *row.at("name").asText());
        }
        // The step itself inserts no record, so those found here were already carried over; it
        // only fills in the new attribute.
        for (const auto& record : migration.destination().fetch(FetchRequest("Record")))
            record->setValue("label", "moved");
    });
    // A migration that works replaces the store in place, with nothing set aside.
    EXPECT_FALSE(container->movedAsideFile());
    EXPECT_EQ(seenVersion, 1);
    auto view = container->viewContext();
    auto records = view->fetch(FetchRequest("Record"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front()->value("label"), bedrock::Value("moved"));
    auto notes = view->fetch(FetchRequest("Note"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->value("text"), bedrock::Value("was old"));
}

TEST_F(StowageTest, FailedMigrationKeepsTheOldFile) {
    {
        auto container = open(1);
        container->viewContext()->insertNewObject("Record")->setValue("name", "old");
        container->viewContext()->save();
    }
    // The exception from the step must not escape the load: the container starts with a new file
    // and keeps the old one under another name.
    PersistentContainer container(
        "TestModel", test::makeModel(2, [](MigrationContext&) { throw std::runtime_error("cannot convert"); }));
    container.setStoreFile(file());
    EXPECT_FALSE(container.loadPersistentStores());
    ASSERT_TRUE(container.movedAsideFile());
    // Opened with version 1 again: this works only if the failed migration left neither the new
    // version nor half of its changes in the file.
    PersistentContainer old("TestModel", test::makeModel(1));
    old.setStoreFile(*container.movedAsideFile());
    ASSERT_FALSE(old.loadPersistentStores());
    EXPECT_EQ(old.viewContext()->count(FetchRequest("Record")), 1u);
}

// A sound store on a full disk, closed cleanly (no WAL files): it is left as
// it is. With a file still free it is held by this process alone, read, and
// saves once there is room; with none it is not loaded and loads once there
// is room.
TEST_F(StowageTest, AStoreOnAFullDiskIsLeftAsItIsAndUsedOnceThereIsRoom) {
    for (bool noFileFree : {false, true}) {
        SCOPED_TRACE(noFileFree ? "no byte and no file free" : "no byte free");
        vitrine::testing::SmallDisk disk(folder_.path() / "disk", 1024 * 1024, 64);
        if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (mounting needs root)";
        const auto store = folder_.path() / "disk" / "TestModel.sqlite";
        // A multiset ignores the fetch order but still shows a record that was stored twice.
        auto names = [](PersistentContainer& container) {
            std::multiset<std::string> found;
            for (const auto& record : container.viewContext()->fetch(FetchRequest("Record")))
                found.insert(*record->value("name").asText());
            return found;
        };
        {
            PersistentContainer container("TestModel", test::makeModel());
            container.setStoreFile(store);
            ASSERT_FALSE(container.loadPersistentStores());
            for (const char* name : {"a", "b"})
                container.viewContext()->insertNewObject("Record")->setValue("name", name);
            container.viewContext()->save();
        }
        // A precondition: with no -wal or -shm file present, the load on the full disk would have
        // to create them.
        ASSERT_FALSE(std::filesystem::exists(store.string() + "-wal"));
        ASSERT_FALSE(std::filesystem::exists(store.string() + "-shm"));
        // The reference for the comparisons below, taken after closing and before the disk is
        // filled.
        const std::string bytes = vitrine::testing::readFile(store);
        // The two cases differ in whether a new file can still be made: fillLeaving(0) uses up
        // only the bytes.
        if (noFileFree)
            disk.fillCompletely();
        else
            disk.fillLeaving(0);
        auto logged = [] {
            return chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; });
        };
        const auto before = logged().size();
        {
            PersistentContainer container("TestModel", test::makeModel());
            container.setStoreFile(store);
            bedrock::ErrorRef error = container.loadPersistentStores();
            // Compared inside EXPECT_TRUE, so that a failure prints the message and not the whole
            // database file.
            EXPECT_TRUE(vitrine::testing::readFile(store) == bytes) << "the store's bytes changed";
            EXPECT_FALSE(container.movedAsideFile());
            const auto entries = logged();
            ASSERT_EQ(entries.size(), before + 1);
            EXPECT_NE(entries.back().text.find(store.string()), std::string::npos) << entries.back().text;
            ASSERT_TRUE(entries.back().userInfo);
            const bedrock::Dictionary& info = *entries.back().userInfo;
            EXPECT_EQ(info.find("storeFile") ? *info.find("storeFile") : bedrock::Value(),
                      bedrock::Value(store.string()));
            EXPECT_EQ(info.find("freeBytes") ? info.find("freeBytes")->asInteger() : std::nullopt, 0);
            if (noFileFree) EXPECT_EQ(info.find("freeFiles") ? info.find("freeFiles")->asInteger() : std::nullopt, 0);
            const std::string reason =
                info.find("reason") && info.find("reason")->asText() ? *info.find("reason")->asText() : "";
            if (noFileFree) {
                // The text of SQLITE_CANTOPEN. StoreError takes that code for a full disk and not
                // for damage, so the file must not be moved aside.
                EXPECT_NE(reason.find("unable to open database file"), std::string::npos) << reason;
                ASSERT_TRUE(error);
                ASSERT_TRUE(error.as<StoreError>());
                EXPECT_FALSE(error.as<StoreError>()->isDamage());
                EXPECT_FALSE(container.isLoaded());
                disk.empty();
                // The same container is loaded again: a failed load must not leave it unusable.
                ASSERT_FALSE(container.loadPersistentStores());
            } else {
                EXPECT_NE(reason.find("disk I/O error (No space left on device)"), std::string::npos) << reason;
                ASSERT_FALSE(error) << error.message();
                EXPECT_EQ(names(container), (std::multiset<std::string>{"a", "b"}));
                container.viewContext()->insertNewObject("Record")->setValue("name", "c");
                // The refused save keeps "c" pending, so the next save, once there is room, writes
                // it together with "d".
                EXPECT_THROW(container.viewContext()->save(), StoreError);
                EXPECT_TRUE(vitrine::testing::readFile(store) == bytes) << "the store's bytes changed";
                disk.empty();
            }
            container.viewContext()->insertNewObject("Record")->setValue("name", "d");
            container.viewContext()->save();
        }
        PersistentContainer reopened("TestModel", test::makeModel());
        reopened.setStoreFile(store);
        ASSERT_FALSE(reopened.loadPersistentStores());
        // "c" was inserted only in the case with a file free, where the store was loaded while the
        // disk was full.
        EXPECT_EQ(names(reopened), noFileFree ? (std::multiset<std::string>{"a", "b", "d"})
                                              : (std::multiset<std::string>{"a", "b", "c", "d"}));
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "disk"))
            EXPECT_EQ(entry.path().string().find(".unreadable"), std::string::npos) << entry.path();
    }
}

// Another connection holds the store's write lock while it is opened: the
// open gives up within a moment as busy, no damage, and leaves the file as
// it is. Once the lock is let go an open shares the file as usual (never
// held alone), and saves wait out another writer's moment as before.
TEST_F(StowageTest, AStoreAnotherConnectionHoldsIsOpenedAsUsualOnceItIsLetGo) {
    {
        // Creates the store with one saved record and closes it, so the bare connections below
        // find a finished file.
        auto container = open();
        container->viewContext()->insertNewObject("Record")->setValue("name", "a");
        container->viewContext()->save();
    }
    // Opens the file straight through SQLite, as an unrelated program would, past the container
    // and its lock.
    auto connect = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        return db;
    };
    auto run = [](sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    // Stays -1 when the query cannot be prepared or gives no row, so a blocked reader is not
    // mistaken for an empty table. Finalizing a null statement does nothing.
    auto count = [](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        int rows = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Record", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return rows;
    };
    sqlite3* holder = connect();
    ASSERT_EQ(run(holder, "BEGIN EXCLUSIVE"), SQLITE_OK);
    // Written but not committed, so the write lock is held by a transaction that has something to
    // lose.
    ASSERT_EQ(run(holder, "INSERT INTO Record (name) VALUES ('b')"), SQLITE_OK);
    const std::string bytes = vitrine::testing::readFile(file());
    const auto before =
        chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; }).size();

    PersistentContainer container("TestModel", test::makeModel());
    container.setStoreFile(file());
    const auto started = std::chrono::steady_clock::now();
    bedrock::ErrorRef error = container.loadPersistentStores();
    // Measured on the steady clock, which a change of the system time cannot move.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);
    ASSERT_TRUE(error);
    const StoreError* failure = error.as<StoreError>();
    ASSERT_TRUE(failure) << error.message();
    EXPECT_FALSE(failure->isDamage());
    // Masked to the primary code, since SQLite may report an extended form of busy or locked.
    EXPECT_TRUE((failure->resultCode() & 0xff) == SQLITE_BUSY || (failure->resultCode() & 0xff) == SQLITE_LOCKED)
        << failure->resultCode() << " " << failure->message();
    EXPECT_FALSE(container.isLoaded());
    EXPECT_FALSE(container.movedAsideFile());
    EXPECT_TRUE(vitrine::testing::readFile(file()) == bytes) << "the store's bytes changed";
    const auto entries = chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; });
    ASSERT_EQ(entries.size(), before + 1);
    // Holding the file alone is for a full disk; trying it here would shut out the other
    // connection.
    EXPECT_EQ(entries.back().text.find("alone"), std::string::npos) << entries.back().text;

    ASSERT_EQ(run(holder, "COMMIT"), SQLITE_OK);
    ASSERT_FALSE(container.loadPersistentStores());
    // The record of the other connection is there after its commit: "a" and "b".
    EXPECT_EQ(all(*container.viewContext(), "Record").size(), 2u);
    sqlite3* reader = connect();
    // While the container has the store open, another connection can still read, and the holder
    // can write again. Neither would work if the container kept the file for itself.
    EXPECT_EQ(count(reader), 2) << sqlite3_errmsg(reader);
    EXPECT_EQ(run(holder, "INSERT INTO Record (name) VALUES ('c')"), SQLITE_OK) << sqlite3_errmsg(holder);

    ASSERT_EQ(run(holder, "BEGIN EXCLUSIVE"), SQLITE_OK);
    // Commits from a second thread because the save below blocks this one. The holder is not
    // touched here again until the thread has been joined.
    std::thread letGo([&] {
        std::this_thread::sleep_for(600ms);
        run(holder, "COMMIT");
    });
    container.viewContext()->insertNewObject("Record")->setValue("name", "d");
    // The save starts while the lock is held and has to wait up to 600 ms for it instead of
    // failing at once.
    EXPECT_NO_THROW(container.viewContext()->save());
    letGo.join();
    // Counts a, b, c and d; the last shows that the save which waited did reach the file.
    EXPECT_EQ(count(reader), 4) << sqlite3_errmsg(reader);
    sqlite3_close(reader);
    sqlite3_close(holder);
}

// A store held for a while, tried again and again as its owner does: the
// outage is logged once, and how long it lasted once the store opens.
TEST_F(StowageTest, AStoreHeldByAnotherConnectionIsLoggedOncePerOutage) {
    // The returned container is dropped at once; the call only leaves a finished store file
    // behind.
    open();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto stowageEntries = [] {
        return chronicle::Logger::entries([](const auto& e) { return e.module == "com.kelda.vzr.stowage"; });
    };
    const auto before = stowageEntries().size();
    PersistentContainer container("TestModel", test::makeModel());
    container.setStoreFile(file());
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Tries the same container each time, as it is one outage: four failures may add only one log
    // entry.
    for (int attempt = 0; attempt < 4; ++attempt) {
        bedrock::ErrorRef error = container.loadPersistentStores();
        ASSERT_TRUE(error);
        ASSERT_TRUE(error.as<StoreError>() && error.as<StoreError>()->isBusy()) << error.message();
    }
    // Waits past one second, so that the closing entry has a whole second to report.
    std::this_thread::sleep_for(1100ms);
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_FALSE(container.loadPersistentStores());
    sqlite3_close(holder);

    const auto entries = stowageEntries();
    // One entry for the start of the outage and one for its end. With "before" entries counted
    // earlier, entries[before] is the first new one.
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_EQ(entries[before].level, chronicle::LogLevel::error);
    EXPECT_NE(entries[before].text.find("could not be opened"), std::string::npos) << entries[before].text;
    EXPECT_EQ(entries.back().level, chronicle::LogLevel::info);
    EXPECT_NE(entries.back().text.find("another connection held it for 1 s"), std::string::npos) << entries.back().text;
}

TEST(StowageModel, RefusesModelsItCannotStore) {
    // Gives every entity one text attribute "a", so each case below differs only in its names and
    // links.
    auto entity = [](std::string name, std::vector<RelationshipDescription> relationships = {}) {
        return EntityDescription(std::move(name), {{"a", AttributeType::string}}, std::move(relationships));
    };
    EXPECT_THROW(ManagedObjectModel("M", 1, {entity("bad name")}), std::invalid_argument);
    // "Z_PK" is the name of the key column in every table, so an entity may not use it.
    EXPECT_THROW(ManagedObjectModel("M", 1, {entity("Z_PK")}), std::invalid_argument);
    EXPECT_THROW(ManagedObjectModel("M", 1, {entity("A"), entity("A")}), std::invalid_argument);
    // The link names "a" as its inverse, but in "B" that is an attribute and not a link back to
    // "A".
    EXPECT_THROW(ManagedObjectModel("M", 1, {entity("A", {{"b", "B", "a"}}), entity("B")}), std::invalid_argument);
    EXPECT_THROW(
        ManagedObjectModel("M", 1, {entity("A", {{"b", "B", "a", true}}), entity("B", {{"a", "A", "b", true}})}),
        std::invalid_argument);
    EXPECT_THROW(ManagedObjectModel("M", 0, {}), std::invalid_argument);
}

}  // namespace
}  // namespace stowage
