// Passes over hostile input: odd names, broken files, links, out-of-range
// settings and a second pass started while one runs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "media/process_runner.h"
#include "pass_fixture.h"
#include "testsupport/captured_log.h"
#include "testsupport/stub_program.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

// Runs whole passes over awkward input and judges them by the hub's status, the database, the
// folders and the log. The wrapper from wrapFfmpeg takes effect only once a SearchPathGuard is set
// on the folder it returns.
class IngestRobustnessTest : public testing::PassTest {
protected:
    // An ffmpeg in front of the real one that first records its arguments
    // (one per line) and, when a gate file is named, waits until it exists.
    std::string wrapFfmpeg(const std::string& gate = "") {
        // The real program must be looked up before the wrapper's folder joins the search path.
        // Otherwise the script would start itself again without end.
        auto real = media::lookPath("ffmpeg");
        EXPECT_TRUE(real.ok());
        std::string bin = scratch_.file("bin");
        // The shell's printf repeats its format for each argument, which puts every argument on
        // its own line. Appending keeps the arguments of several runs in one file.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + scratch_.file("ffmpeg.args") + "'\n";
        if (!gate.empty()) {
            // The started file is created before the wait begins, so a test that sees it knows
            // ffmpeg was launched and is being held. The wait ends after 1500 sleeps of 0.02
            // seconds, about 30 seconds, even if the gate stays shut.
            script += ": > '" + scratch_.file("ffmpeg.started") + "'\n";
            // Bounded, so a failing test cannot leave the pass waiting forever.
            script +=
                "i=0; while [ ! -e '" + gate + "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n";
        }
        // With exec the real ffmpeg replaces the shell, so its exit status reaches the pass
        // directly.
        script += "exec '" + *real + "' \"$@\"\n";
        testsupport::writeFile(bin + "/ffmpeg", script);
        // A program is found on the search path only if it may be executed, and the file was
        // written as ordinary text.
        fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
        return bin;
    }

    static bool waitFor(const std::string& path) {
        // Gives up after 1500 steps of 10 ms, about 15 seconds. The check after the loop decides
        // the result, so a file that appears during the last sleep still counts.
        for (int i = 0; i < 1500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path);
    }
};

TEST_F(IngestRobustnessTest, EveryBadFileFailsAloneAndThePassGoesOn) {
    drop("Quote - Say \"Hi\" 'there'.mp3");
    drop("Line - First\nSecond.ogg");
    drop("-rf - Dash.flac");
    // With "Long - " and ".mp3" the name is 7 + 230 + 4 = 241 bytes, below the usual limit of 255
    // for one file name. The title is kept in full in the database but cut to 100 characters in
    // the output name.
    std::string longTitle(230, 'l');
    drop("Long - " + longTitle + ".mp3");
    // A hex escape runs on for as long as hex digits follow. Here the T ends it, but a title
    // beginning with a letter from A to F would be swallowed into the escape.
    drop("ctl.mp3", MediaTags{"Ctl\x01Title\nNext", "Tab\tArtist", "", ""});
    // The bytes 0xff and 0xfe cannot occur in valid UTF-8. The test requires only that this file
    // is counted as processed or failed, not which of the two.
    drop("utf.mp3", MediaTags{"Bad \xff\xfe Bytes", "Enc", "", ""});
    testsupport::writeFile(unprocessed_ + "/Zero - Empty.mp3", "");
    std::string good = drop("Cut - Whole.mp3");
    std::string bytes = testsupport::readFile(good);
    testsupport::writeFile(unprocessed_ + "/Cut - Truncated.mp3", bytes.substr(0, 300));
    testsupport::writeFile(unprocessed_ + "/Text - Plain.wav", "RIFF? no, just text");
    fs::create_symlink(scratch_.file("nowhere.mp3"), unprocessed_ + "/Broken - Link.mp3");
    // Links back to the folder that contains it, so a walk that followed directory links would
    // meet the same files again and raise the total.
    fs::create_directory_symlink(unprocessed_, unprocessed_ + "/loop");

    ASSERT_TRUE(ingestor_->process(settings()).ok());
    jobs::ProcessStatus status = hub_->getStatus();
    // Six tagged or named drops, the empty file, the whole and the truncated "Cut" files, the text
    // file and the broken link make 11. The directory link adds nothing.
    EXPECT_EQ(status.total, 11);
    EXPECT_EQ(status.processed + status.failed, 11);
    EXPECT_FALSE(status.running);

    auto titles = column("SELECT title FROM songs ORDER BY title");
    for (const std::string& expected :
         {std::string("Say \"Hi\" 'there'"), std::string("First\nSecond"), std::string("Dash"), longTitle,
          std::string("Ctl\x01Title\nNext"), std::string("Whole")}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end()) << expected;
    }
    // Quotes and control characters become underscores one for one in path elements, while the
    // titles checked above keep them unchanged.
    EXPECT_TRUE(fs::exists(processed_ + "/Quote/Unknown Album/Say _Hi_ _there_.opus"));
    // The leading dash stays in the folder name. Because processed_ comes before it, the output
    // path does not begin with a dash and cannot be read as an option.
    EXPECT_TRUE(fs::exists(processed_ + "/-rf/Unknown Album/Dash.opus"));
    EXPECT_TRUE(fs::exists(processed_ + "/Tab_Artist/Unknown Album/Ctl_Title_Next.opus"));
    EXPECT_TRUE(fs::exists(processed_ + "/Long/Unknown Album/" + std::string(100, 'l') + ".opus"));

    std::vector<std::string> errors = *status.errors;
    // Returns the message without its "name: " prefix, or an empty string when the file has no
    // error, which then fails the checks below.
    auto errorFor = [&](const std::string& name) {
        for (const auto& e : errors) {
            if (e.starts_with(name + ": ")) return e.substr(name.size() + 2);
        }
        return std::string();
    };
    EXPECT_EQ(errorFor("Broken - Link.mp3"),
              "open: open " + unprocessed_ + "/Broken - Link.mp3: no such file or directory");
    EXPECT_TRUE(errorFor("Zero - Empty.mp3").starts_with("transcode: ffmpeg failed: "))
        << errorFor("Zero - Empty.mp3");
    EXPECT_TRUE(errorFor("Text - Plain.wav").starts_with("transcode: ffmpeg failed: "));
    // Every song row points at a file that exists.
    for (const auto& path : column("SELECT processed_path FROM songs")) EXPECT_TRUE(fs::exists(path)) << path;
}

// A FIFO with an audio name would hold the pass for ever if it were opened;
// special files are skipped with a log line and the pass completes.
TEST_F(IngestRobustnessTest, SpecialFilesAreSkippedAndThePassCompletes) {
    std::string good = drop("Real - Song.mp3");
    ASSERT_EQ(::mkfifo((unprocessed_ + "/Pipe - Song.mp3").c_str(), 0600), 0);
    std::string socketPath = unprocessed_ + "/s.flac";
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // This must come before the strcpy, which does not check the size of sun_path. Strictly less
    // leaves room for the terminating zero.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path) << "scratch path too long for a socket";
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // This link and the next have audio names but lead to a pipe and a device, so a link has to be
    // judged by its target.
    fs::create_symlink(unprocessed_ + "/Pipe - Song.mp3", unprocessed_ + "/Linked - Pipe.ogg");
    fs::create_symlink("/dev/null", unprocessed_ + "/Null - Device.wav");

    testsupport::CapturedLog log;
    // The pass runs on its own thread so that the test can wait with a time limit and report a
    // pass that does not end.
    auto pass = std::async(std::launch::async, [&] { return ingestor_->process(settings()); });
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the pass hangs";
    ::close(sock);
    ASSERT_TRUE(pass.get().ok());
    jobs::ProcessStatus status = hub_->getStatus();
    // Skipped files are left out of the total altogether and are not counted as failures.
    EXPECT_EQ(status.total, 1);
    EXPECT_EQ(status.processed, 1);
    EXPECT_EQ(column("SELECT title FROM songs"), std::vector<std::string>{"Song"});
    const std::vector<std::string> lines = log.lines();
    for (const char* name : {"/Pipe - Song.mp3", "/s.flac", "/Linked - Pipe.ogg", "/Null - Device.wav"}) {
        const std::string expected = "Processor: skipping " + unprocessed_ + name + ": not a regular file";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    EXPECT_TRUE(fs::exists(unprocessed_ + "/Pipe - Song.mp3"));
}

// A cut or corrupted source is imported as far as it plays, but with
// deleteAfterImport on it is kept, since the song lost the rest; a sound
// source beside it is still removed.
TEST_F(IngestRobustnessTest, DamagedSourcesAreImportedButNeverDeleted) {
    testsupport::ToneOptions thirty;
    thirty.seconds = 30;
    thirty.tags = MediaTags{"Whole", "Band", "Album", ""};
    std::string whole = unprocessed_ + "/whole.flac";
    testsupport::makeTone(whole, thirty);
    std::string bytes = testsupport::readFile(whole);
    // The cut at 20000 bytes and the damage from byte 40000 on make sense only in a file well
    // beyond those sizes. One check serves all three files, which differ only in their title tag.
    ASSERT_GT(bytes.size(), 100000u);

    std::string cut = unprocessed_ + "/cut.flac";  // 20 KB of a 30 s file
    thirty.tags = MediaTags{"Cut", "Band", "Album", ""};
    testsupport::makeTone(cut, thirty);
    testsupport::writeFile(cut, testsupport::readFile(cut).substr(0, 20000));

    std::string corrupt = unprocessed_ + "/corrupt.flac";  // full length, frames overwritten
    thirty.tags = MediaTags{"Corrupt", "Band", "Album", ""};
    testsupport::makeTone(corrupt, thirty);
    std::string damaged = testsupport::readFile(corrupt);
    // Inverts one byte in every 7919 from offset 40000 on. The beginning stays readable and the
    // length does not change, so the damage shows only when the later frames are decoded.
    for (std::size_t i = 40000; i < damaged.size(); i += 7919) damaged[i] = static_cast<char>(~damaged[i]);
    testsupport::writeFile(corrupt, damaged);

    ProcessSettings s = settings();
    s.deleteAfterImport = true;
    testsupport::CapturedLog log;
    ASSERT_TRUE(ingestor_->process(s).ok());

    EXPECT_EQ(column("SELECT title FROM songs ORDER BY title"),
              (std::vector<std::string>{"Corrupt", "Cut", "Whole"}));
    EXPECT_FALSE(fs::exists(whole));
    EXPECT_TRUE(fs::exists(cut));
    EXPECT_TRUE(fs::exists(corrupt));
    const std::vector<std::string> lines = log.lines();
    for (const std::string& kept : {cut, corrupt}) {
        const std::string expected = "Processor: kept damaged source " + kept;
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // Counting by prefix shows that the two damaged files are the only ones reported as kept, so
    // the whole file was not.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.starts_with("Processor: kept damaged source"); }),
        2);

    // The next passes find the kept sources as duplicates of their songs, and
    // still never delete them.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(ingestor_->process(s).ok());
        // The two kept sources count as processed again, yet the number of songs stays at 3: one
        // for each of them and one for the removed whole file.
        EXPECT_EQ(hub_->getStatus().processed, 2);
        EXPECT_EQ(count("songs"), 3);
        EXPECT_TRUE(fs::exists(cut)) << "pass " << pass;
        EXPECT_TRUE(fs::exists(corrupt)) << "pass " << pass;
    }
}

TEST_F(IngestRobustnessTest, OutOfRangeSettingsAreClampedBeforeThePass) {
    drop("A - One.mp3");
    drop("A - Two.mp3");
    std::string bin = wrapFfmpeg();
    testsupport::SearchPathGuard path(bin);
    ProcessSettings s = settings();
    // The negative value must still leave at least one worker, or the two songs expected below
    // would not be imported.
    s.parallel = -3;
    s.opusKbps = 5000;
    ASSERT_TRUE(ingestor_->process(s).ok());
    EXPECT_EQ(count("songs"), 2);
    std::string args = testsupport::readFile(scratch_.file("ffmpeg.args"));
    // The wrapper writes one argument to a line, so the option and its value are neighbouring
    // lines. The requested 5000 reaches ffmpeg as 128k.
    EXPECT_NE(args.find("-b:a\n128k\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("5000k"), std::string::npos);
}

TEST_F(IngestRobustnessTest, SecondPassWhileOneRunsIsRefused) {
    drop("A - Held.mp3");
    std::string gate = scratch_.file("gate");
    std::string bin = wrapFfmpeg(gate);
    testsupport::SearchPathGuard path(bin);

    // Declared before the opener on purpose: locals are destroyed in reverse order, so the gate
    // opens first and this future then waits for a pass that can finish. In the opposite order an
    // early exit would wait until the script's own limit ran out.
    std::future<Status> first;
    // Opens the gate however the test ends (before the future waits for the
    // pass), so the held pass always finishes.
    struct GateOpener {
        std::string gate;
        ~GateOpener() { testsupport::writeFile(gate, ""); }
    } opener{gate};
    first = std::async(std::launch::async, [&] { return ingestor_->process(settings()); });
    // Once this file exists the pass is surely in the middle of its song. Reading the status any
    // earlier would race with the other thread.
    ASSERT_TRUE(waitFor(scratch_.file("ffmpeg.started")));
    jobs::ProcessStatus during = hub_->getStatus();
    EXPECT_TRUE(during.running);
    EXPECT_EQ(during.currentFile, "A - Held.mp3");

    auto refused = ingestor_->process(settings());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "processing already running");
    jobs::ProcessStatus after = hub_->getStatus();
    // The refused call must not reset the status it shares with the running pass, so the running
    // flag and the total still belong to the first one.
    EXPECT_TRUE(after.running);
    EXPECT_EQ(after.total, 1);

    // Lets the held pass finish so that its result can be collected. The opener writes the same
    // file again at the end, which changes nothing.
    testsupport::writeFile(gate, "");
    ASSERT_TRUE(first.get().ok());
    EXPECT_EQ(count("songs"), 1);
    // Once the first pass has returned, a new one may start.
    EXPECT_TRUE(ingestor_->process(settings()).ok());
}

}  // namespace
}  // namespace auralcrate::ingest
