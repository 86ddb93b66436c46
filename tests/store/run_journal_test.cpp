// The run journal and the store's identity, for real: runs kept under one spelling of a store's
// location reach it under another, journals of an older k350ctl are read, and a line cut short or
// damaged is put aside and told while the good runs are written. On SQLite and on a PostgreSQL
// server the test starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/RunJournal.h"
#include "store/StoreIdentity.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TemporaryFolder.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

RunRecord Passed(const std::string& key, const std::string& die) {
    RunRecord run;
    run.key = key;
    run.dieId = die;
    run.chipId = "0xC1";
    run.serial = "0001";
    run.station = "bench-1";
    run.port = "1-1.3";
    run.recipe = "k350a";
    run.startedAt = "2026-12-09T08:00:00Z";
    run.finishedAt = "2026-12-09T08:01:00Z";
    run.result = RunResult::Passed;
    run.steps = "[]";
    run.programVersion = "1.0.0";
    run.operatorName = "Петрова";
    run.lot = "2026-W50, \"A\"";
    run.recipeSha256 = std::string(64, 'e');
    return run;
}

class RunJournalTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        static int databases = 0;
        if (GetParam() == "sqlite") {
            location = folder.file("line.sqlite");
            // The same file, spelt through a detour and relative to the current folder.
            std::filesystem::create_directory(folder.file("sub"));
            respelt = std::filesystem::relative(folder.file("sub/../line.sqlite")).string();
            return;
        }
        if (!TestPostgresServer().available())
            GTEST_SKIP() << "PostgreSQL: " << TestPostgresServer().problem();
        location = TestPostgresServer().createDatabase("journal" + std::to_string(++databases));
        ASSERT_FALSE(location.empty());
        // As an operator adds an option to the URL the journal was written under.
        respelt = location + (location.find('?') == std::string::npos ? "?" : "&") +
                  "connect_timeout=5&application_name=bench";
    }
    std::vector<RunRecord> runs() { return OpenRunStore(location)->history({}); }

    TemporaryFolder folder{"k350-journal"};
    std::string location, respelt;
};

}  // namespace

TEST_P(RunJournalTest, ARunKeptUnderOneSpellingOfTheStoreReachesItUnderAnother) {
    EXPECT_EQ(StoreIdentity(location), StoreIdentity(respelt));
    EXPECT_EQ(JournalFileName(location), JournalFileName(respelt));
    RunJournal journal(folder.file("line.journal"));
    RunRecord run = Passed("key-1", "0x01");
    journal.keep(run, location);
    run.hook = "on_pass";  // kept again with its hook's outcome: still one run
    run.hookStatus = "exit 0";
    run.hookOutput = "label 0001\n";
    journal.keep(run, location);
    journal.keep(Passed("key-2", "0x02"), folder.file("another.sqlite"));
    EXPECT_EQ(journal.pending(respelt), 1);

    const JournalReplay replay = journal.replay(*OpenRunStore(respelt), respelt);
    EXPECT_EQ(replay.written, 1);
    EXPECT_TRUE(replay.damaged.empty());
    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].result, "passed");
    EXPECT_EQ(stored[0].hook, "on_pass");
    EXPECT_EQ(stored[0].hookStatus, "exit 0");
    EXPECT_EQ(stored[0].hookOutput, "label 0001\n");
    // Where the board came from travels with the run.
    EXPECT_EQ(stored[0].programVersion, "1.0.0");
    EXPECT_EQ(stored[0].operatorName, "Петрова");
    EXPECT_EQ(stored[0].lot, "2026-W50, \"A\"");
    EXPECT_EQ(stored[0].recipeSha256, std::string(64, 'e'));
    // The other store's run stays, and replaying again writes nothing twice.
    EXPECT_EQ(journal.pending(folder.file("another.sqlite")), 1);
    EXPECT_EQ(journal.replay(*OpenRunStore(location), location).written, 0);
    EXPECT_EQ(runs().size(), 1u);
}

// A journal an older k350ctl wrote tags its runs with the location as it was spelt (its password
// masked), without an identity: its runs are found all the same.
TEST_P(RunJournalTest, AnOlderJournalsRunsAreFoundByTheStoreTheyName) {
    const std::string path = folder.file("k350a.journal");
    std::ofstream(path) << R"({"store":")" << respelt
                        << R"(","key":"old-1","id":0,"die_id":"0x07","chip_id":"0xC1",)"
                           R"("serial":"0007","station":"bench-1","port":"1-2","recipe":"k350a",)"
                           R"("started_at":"2026-12-09T08:00:00Z","finished_at":)"
                           R"("2026-12-09T08:02:00Z","result":"passed","steps":"[]"})"
                        << "\n";
    RunJournal journal(path);
    EXPECT_EQ(journal.pending(location), 1);
    EXPECT_EQ(journal.replay(*OpenRunStore(location), location).written, 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].serial, "0007");
    EXPECT_EQ(runs()[0].lot, "");  // not known then
}

// A power cut halves the last line, a hand edit breaks another: each is told by its number, put
// aside as it was (never deleted), and the good runs around them are written.
TEST_P(RunJournalTest, DamagedLinesArePutAsideAndTheGoodRunsWritten) {
    const std::string path = folder.file("line.journal");
    RunJournal journal(path);
    journal.keep(Passed("good-1", "0x01"), location);
    std::ofstream(path, std::ios::app) << "{\"store\": 42, \"key\": \"x\"}\n";
    journal.keep(Passed("good-2", "0x02"), location);
    const std::string whole = FileText(path);
    const std::string cut = whole.substr(whole.rfind('\n', whole.size() - 2) + 1, 80);
    std::ofstream(path, std::ios::app) << cut;  // no line end: the write the power cut stopped

    const JournalReplay replay = journal.replay(*OpenRunStore(location), location);
    EXPECT_EQ(replay.written, 2);
    ASSERT_EQ(replay.damaged.size(), 2u);
    EXPECT_EQ(replay.damaged[0].number, 2);
    EXPECT_EQ(replay.damaged[0].reason, "not a run the journal can read");
    EXPECT_EQ(replay.damaged[1].number, 4);
    EXPECT_EQ(replay.damaged[1].reason, "cut short");
    EXPECT_THAT(replay.damagedKeptIn, HasSubstr(path + ".damaged-"));
    EXPECT_EQ(FileText(replay.damagedKeptIn), "{\"store\": 42, \"key\": \"x\"}\n" + cut + "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(runs().size(), 2u);
}

// The operator stops a replay: the run under way is written, the rest stay for the next one.
TEST_P(RunJournalTest, AReplayAskedToStopEndsAfterTheRunUnderWay) {
    RunJournal journal(folder.file("line.journal"));
    for (int i = 1; i <= 3; ++i)
        journal.keep(Passed("key-" + std::to_string(i), "0x0" + std::to_string(i)), location);
    const JournalReplay replay =
        journal.replay(*OpenRunStore(location), location, [] { return true; });
    EXPECT_TRUE(replay.stopped);
    EXPECT_EQ(replay.written, 1);
    EXPECT_EQ(journal.pending(location), 2);
    EXPECT_EQ(journal.replay(*OpenRunStore(location), location).written, 2);
    EXPECT_EQ(runs().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Databases, RunJournalTest, ::testing::Values("sqlite", "postgresql"));

// A journal that cannot be written is counted: the station tells such a run as lost.
TEST(RunJournalKeep, ARunThatCannotBeKeptIsCountedAsLost) {
    TemporaryFolder folder("k350-journal");
    RunJournal journal(folder.file("missing/line.journal"));
    EXPECT_THROW(journal.keep(Passed("key-1", "0x01"), folder.file("line.sqlite")), StoreError);
    EXPECT_EQ(journal.keptHere(), 0);
    EXPECT_EQ(journal.lostHere(), 1);
}

// One database is one store however it is reached; the password is no part of its name.
TEST(StoreIdentity, OneDatabaseIsOneStoreAndAnotherIsAnother) {
    const std::string base = StoreIdentity("postgresql://line@db.factory/k350");
    EXPECT_EQ(base, "postgresql://db.factory:5432/k350");
    EXPECT_EQ(StoreIdentity("postgres://other:s3cret@DB.factory:5432/k350?connect_timeout=5"),
              base);
    EXPECT_EQ(StoreIdentity("postgresql:///k350?host=db.factory&sslmode=require"), base);
    EXPECT_NE(StoreIdentity("postgresql://line@db.factory:5433/k350"), base);
    EXPECT_NE(StoreIdentity("postgresql://line@db.factory/k351"), base);
    EXPECT_NE(StoreIdentity("postgresql://line@db2.factory/k350"), base);
    EXPECT_EQ(StoreIdentity("postgresql://?service=k350line"),
              StoreIdentity("postgresql://?service=k350line&connect_timeout=3"));
    const std::string name = JournalFileName("postgresql://line:s3cret@db.factory/k350");
    EXPECT_THAT(name, Not(HasSubstr("s3cret")));
    EXPECT_THAT(name, ::testing::MatchesRegex("k350@db\\.factory-5432-[0-9a-f]{8}\\.journal"));
    EXPECT_THAT(JournalFileName("/var/lib/k350/k350-line.sqlite"),
                ::testing::MatchesRegex("k350-line\\.sqlite-[0-9a-f]{8}\\.journal"));
    EXPECT_NE(JournalFileName("/a/k350-line.sqlite"), JournalFileName("/b/k350-line.sqlite"));
}
