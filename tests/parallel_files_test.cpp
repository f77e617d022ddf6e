// Files made on worker threads must come out exactly as when made one after
// another: the same files with the same bytes, reported in the same order,
// the same error. Each case runs once with no workers (the reference) and
// many times with two, so that races between neighbours (two files of one
// name, a failure with later files already made) are met.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/error.h"
#include "platform/parallel_files.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

using test::Bytes;

struct Plan {
    std::string name;
    bool nothing = false;
    std::size_t size = 64;
};

struct Outcome {
    std::vector<std::string> reports;  // "index path", in the order reported
    std::map<std::string, Bytes> files;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

Bytes BytesOf(std::uint32_t index, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(index * 31 + i);
    return bytes;
}

std::map<std::string, Bytes> FilesIn(const test::TempDir& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : test::ListFiles(dir.Path())) files[name] = test::ReadFile(dir / name);
    return files;
}

// Makes the planned files in a new folder holding `existing`; a taken name
// goes to "REP_" + name, or with `replace` the file there is replaced.
// callerErrorAt: the caller's own error at that file (0 for none), met as a
// handler meets it: Settle, then raise.
Outcome MakeAll(const std::vector<Plan>& plans, const std::vector<std::string>& existing, int workers,
                std::size_t callerErrorAt = 0, bool replace = false) {
    test::TempDir dir;
    for (const std::string& name : existing) test::WriteText(dir / name, "earlier");
    Outcome outcome;
    {
        const TOpenFolder folder(dir.Path());
        std::function<void(TParallelFiles::TFile&)> toRepName = [&](TParallelFiles::TFile& file) {
            file.Name = "REP_" + file.Name;
            const auto out = TNewFile::CreateIn(folder, file.Name, dir / file.Name);
            out->Stream().WriteThrough(file.Bytes.data(), file.Bytes.size());
            out->Finish();
        };
        TParallelFiles files(
            [&](const TParallelFiles::TFile& file) {
                outcome.reports.push_back(std::to_string(file.Index) + " " + (file.Nothing ? "-" : file.Name));
            },
            replace ? nullptr : toRepName, workers);
        try {
            for (std::uint32_t i = 0; i < plans.size(); ++i) {
                try {
                    if (callerErrorAt != 0 && i == callerErrorAt) ThrowInvalid("the caller's own error");
                    TParallelFiles::TFile& file = files.Next();
                    file.Folder = &folder;
                    file.Name = plans[i].name;
                    file.Path = dir / plans[i].name;
                    file.Index = i;
                    file.Nothing = plans[i].nothing;
                    file.Bytes = BytesOf(i, plans[i].size);
                    files.Add();
                } catch (...) {
                    files.Settle();
                    throw;
                }
            }
            files.Settle();
        } catch (const Error& e) {
            // Named apart from the folder, which differs from run to run.
            outcome.error = e.what();
            const auto at = outcome.error.find(dir.Path());
            if (at != std::string::npos) outcome.error.replace(at, dir.Path().size(), "DIR");
        }
    }
    outcome.files = FilesIn(dir);
    return outcome;
}

std::vector<Plan> Numbered(std::size_t count) {
    std::vector<Plan> plans;
    for (std::size_t i = 0; i < count; ++i) plans.push_back({"F" + std::to_string(i)});
    return plans;
}

struct Case {
    const char* label;
    std::vector<Plan> plans;
    std::vector<std::string> existing;
    std::size_t callerErrorAt = 0;
    bool replace = false;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"all new", Numbered(500), {}});

    Case some = {"some names taken", Numbered(300), {"F0", "F7", "F8", "F150", "F299"}};
    cases.push_back(some);

    // Pairs of one name next to each other: the later of a pair, made first
    // by the other worker, must not take the name from the earlier.
    Case pairs = {"pairs of one name", Numbered(400), {}};
    for (std::size_t i = 0; i + 1 < pairs.plans.size(); i += 2) pairs.plans[i + 1].name = pairs.plans[i].name;
    cases.push_back(pairs);

    Case gaps = {"no file for some", Numbered(300), {}};
    for (std::size_t i = 0; i < gaps.plans.size(); i += 3) gaps.plans[i].nothing = true;
    cases.push_back(gaps);

    Case sizes = {"empty and big files", Numbered(200), {}};
    for (std::size_t i = 0; i < sizes.plans.size(); ++i)
        sizes.plans[i].size = i % 4 == 0 ? 0 : (i % 4 == 1 ? TParallelFiles::kMaxBytes : 1 + i);
    cases.push_back(sizes);

    // A name no folder can hold fails to be made; the files after it, some
    // already made by then, must not stay.
    Case fails = {"a failure midway", Numbered(400), {}};
    fails.plans[250].name = std::string(300, 'x');
    cases.push_back(fails);

    Case failsFirst = {"a failure first", Numbered(100), {}};
    failsFirst.plans[0].name = std::string(300, 'y');
    cases.push_back(failsFirst);

    Case failsTaken = {"a failure after taken names", Numbered(300), {"F3", "F4"}};
    for (std::size_t i = 100; i + 1 < 200; i += 2) failsTaken.plans[i + 1].name = failsTaken.plans[i].name;
    failsTaken.plans[180].name = std::string(300, 'z');
    cases.push_back(failsTaken);

    cases.push_back({"the caller's error midway", Numbered(300), {}, 170});

    // Extracting again into the same folder: every name is taken.
    Case again = {"every name taken", Numbered(300), {}};
    for (const Plan& plan : again.plans) again.existing.push_back(plan.name);
    cases.push_back(again);

    Case replaced = {"names taken, files replaced", Numbered(300), {}};
    for (std::size_t i = 0; i < replaced.plans.size(); i += 2) replaced.existing.push_back(replaced.plans[i].name);
    replaced.replace = true;
    cases.push_back(replaced);
    return cases;
}

TEST(ParallelFiles, TwoWorkersGiveWhatOneAfterAnotherGives) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        const Outcome reference = MakeAll(c.plans, c.existing, 0, c.callerErrorAt, c.replace);
        // The reference itself: every file reported is there, and nothing else but the earlier files.
        std::size_t madeHere = 0;
        for (const std::string& report : reference.reports)
            if (report.back() != '-') ++madeHere;
        EXPECT_EQ(reference.files.size(), madeHere + (c.replace ? 0 : c.existing.size()));
        for (int round = 0; round < 12; ++round) {
            const Outcome parallel = MakeAll(c.plans, c.existing, 2, c.callerErrorAt, c.replace);
            ASSERT_EQ(parallel.error, reference.error) << "round " << round;
            ASSERT_EQ(parallel.reports, reference.reports) << "round " << round;
            ASSERT_TRUE(parallel.files == reference.files) << "round " << round;
        }
    }
}

TEST(ParallelFiles, TheReferenceReportsInOrderAndRaisesTheFailure) {
    Case fails = Cases()[5];
    const Outcome outcome = MakeAll(fails.plans, {}, 0);
    EXPECT_NE(outcome.error.find("Cannot create file"), std::string::npos) << outcome.error;
    ASSERT_EQ(outcome.reports.size(), 250u);
    EXPECT_EQ(outcome.reports.front(), "0 F0");
    EXPECT_EQ(outcome.reports.back(), "249 F249");
    EXPECT_EQ(outcome.files.count("F251"), 0u);

    const Outcome pairs = MakeAll(Cases()[2].plans, {}, 0);
    EXPECT_EQ(pairs.files.at("F0"), BytesOf(0, 64));
    EXPECT_EQ(pairs.files.at("REP_F0"), BytesOf(1, 64));
}

// Files handed over and never settled (the caller is unwound by an error it
// does not settle for) go: what stays is exactly what was reported.
TEST(ParallelFiles, FilesNotReportedAreRemovedWhenTheFilesAreDropped) {
    test::TempDir dir;
    std::vector<std::string> reported;
    {
        const TOpenFolder folder(dir.Path());
        TParallelFiles files([&](const TParallelFiles::TFile& file) { reported.push_back(file.Name); },
                             [](TParallelFiles::TFile&) { FAIL() << "no name is taken"; }, 2);
        for (std::uint32_t i = 0; i < 200; ++i) {
            TParallelFiles::TFile& file = files.Next();
            file.Folder = &folder;
            file.Name = "F" + std::to_string(i);
            file.Path = dir / file.Name;
            file.Bytes = BytesOf(i, 100);
            files.Add();
        }
    }
    std::vector<std::string> present = test::ListFiles(dir.Path());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(present, reported);
    EXPECT_LT(reported.size(), 200u);
}

}  // namespace
}  // namespace sorvane
