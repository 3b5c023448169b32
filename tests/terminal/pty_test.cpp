// The viewer on a real pseudo-terminal: a child process runs it with the pty
// as its controlling terminal, and the test plays the terminal, answering the
// probe (or not), typing keys and sending signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "morvalden/morvalden_terminal.h"
#include "terminal/external_tools.h"
#include "terminal/png_reader.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The request for device attributes. Seeing it in the child's output tells the test that the probe
// is out and can be answered.
const std::string kProbeEnd = "\x1b[c";
// The 4 among the attributes is what announces sixel support.
const std::string kSixelAnswer = "\x1b[?62;4;22c";
// Cursor to the top left, line cleared, reverse video on. The interactive tests type their keys
// only after this has appeared.
const std::string kStatusRow = "\x1b[1;1H\x1b[2K\x1b[7m";
const std::string kLeaveScreen = "\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l";

// Exit codes of the child.
constexpr int kViewReturnedTrue = 10;
constexpr int kViewReturnedFalse = 11;
// Takes precedence over the two codes above, so a viewer that succeeds but leaves the modes
// changed still fails the test. The 2 that run_viewer returns when chdir fails is distinct from
// all three.
constexpr int kRawModeLeftOn = 12;

// Compares the four flag words only; control characters and line speeds are not looked at.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

// The caller owns the scene and must free it. Its 36 indices make the 12 triangles that the
// caption is expected to name.
MorvaldenViewerScene* cube_scene()
{
    MorvaldenViewerScene* scene = morvalden_viewer_scene_new("pty cube");
    const testing::MeshArrays cube = testing::split_cube();
    morvalden_viewer_scene_add_mesh(scene, cube.positions.data(), cube.normals.data(), 24, cube.indices.data(), 36,
                                    nullptr, nullptr);
    return scene;
}

// What the child runs: the viewer through its C interface, in `directory`,
// then a check that the terminal modes are back as they were.
int run_viewer(const std::string& directory, bool interactive)
{
    // The viewer saves its picture under a relative name, so the working directory decides where
    // the test will find it.
    if (chdir(directory.c_str()) != 0) return 2;
    // A value inherited from the developer's shell would choose the mode in place of the probe.
    unsetenv("MORVALDEN_TERMINAL_GRAPHICS");
    termios before{};
    tcgetattr(0, &before);
    MorvaldenViewerScene* scene = cube_scene();
    MorvaldenViewOptions options{};
    options.size = sizeof options;
    // NaN leaves the angle to the viewer, whose captions then read az -50 el 28.
    options.azimuth = NAN;
    options.elevation = NAN;
    const bool ok = interactive ? morvalden_viewer_view(scene, &options, &options) : morvalden_viewer_show(scene, &options);
    if (!ok) {
        // Standard error is the pty as well, so this text lands in the output that the test
        // searches.
        const std::string text = std::string("\r\nERROR: ") + morvalden_viewer_last_error() + "\r\n";
        (void)!write(2, text.data(), text.size());
    }
    morvalden_viewer_scene_free(scene);
    termios after{};
    tcgetattr(0, &after);
    if (!same_modes(before, after)) return kRawModeLeftOn;
    return ok ? kViewReturnedTrue : kViewReturnedFalse;
}

// Runs the viewer in a child whose controlling terminal and standard streams
// are a new pty; the test reads what it draws and types into it.
class PtySession {
public:
    PtySession(const std::string& directory, bool interactive)
    {
        // 800 x 480 pixels over 80 x 24 cells make a cell of 10 x 20.
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        size.ws_xpixel = 800;
        size.ws_ypixel = 480;
        int slave = -1;
        // On failure pid_ stays -1 and started() reports it.
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        // Taken before the fork, while no viewer has touched the modes.
        tcgetattr(slave, &original_);
        // The parent keeps its own slave descriptor open. terminal_restored() asks it for the
        // modes after the child is gone, and on Linux the master would report an I/O error once
        // the last slave descriptor was closed.
        slave_ = slave;
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            // The order matters: only a session leader without a controlling terminal can acquire
            // one, so setsid has to precede TIOCSCTTY.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            // _exit skips the exit handlers and static destructors copied from the test process,
            // and keeps the child from returning into the test runner.
            _exit(run_viewer(directory, interactive));
        }
        // pump reads until nothing is left; on a blocking master its last read would hang.
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtySession()
    {
        // Once the child has been reaped its number may belong to another process, so it is
        // neither signalled nor waited for again.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads what the child writes until `text` appears after `from`, the
    // child has exited, or the time is up.
    bool wait_for(const std::string& text, std::size_t from = 0, std::chrono::seconds limit = 60s)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (output_.find(text, from) != std::string::npos) return true;
            if (!pump(50ms)) break;
        }
        // The pump that noticed the exit may also have read the text, hence one more look.
        return output_.find(text, from) != std::string::npos;
    }

    void type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
    void send_signal(int number) { kill(pid_, number); }

    // Waits for the child to end, reading all it writes; its wait status.
    int finish(std::chrono::seconds limit = 60s)
    {
        const auto deadline = Clock::now() + limit;
        while (!exited_ && Clock::now() < deadline) pump(50ms);
        // The child can write between the last read and its end; this round collects that
        // remainder.
        pump(0ms);
        return exited_ ? status_ : -1;
    }

    const std::string& output() const { return output_; }

    bool terminal_restored() const
    {
        termios now{};
        tcgetattr(slave_, &now);
        return same_modes(now, original_);
    }

private:
    // Reads what is there; false once the child has exited.
    bool pump(std::chrono::milliseconds wait)
    {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[65536];
            ssize_t n = 0;
            while ((n = read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
        }
        // A child can be reaped only once, so the status is stored and exited_ stops further
        // waitpid calls.
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }

    int master_ = -1;
    int slave_ = -1;
    termios original_{};
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string output_;
};

// -1 stands both for a child ended by a signal and for the -1 that finish() returns when time runs
// out.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(OnAPty, ProbeChoosesSixelWhenTheTerminalAnswersWithIt)
{
    PtySession pty(testing::make_temp_dir(), false);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.wait_for(kProbeEnd)) << pty.output();
    pty.type(kSixelAnswer);
    EXPECT_EQ(exit_code(pty.finish()), kViewReturnedTrue) << pty.output();
    // The start of a sixel image: the device control string followed by raster attributes with a
    // 1:1 pixel aspect.
    EXPECT_NE(pty.output().find("\x1bP0;1;0q\"1;1;"), std::string::npos);
    EXPECT_NE(pty.output().find("pty cube \xc2\xb7 12 triangles \xc2\xb7 az -50 el 28"), std::string::npos);
    EXPECT_NE(pty.output().find(" KB sixel \xc2\xb7 "), std::string::npos);
}

TEST(OnAPty, SilentTerminalGetsHalfBlocksAfterTheTimeout)
{
    PtySession pty(testing::make_temp_dir(), false);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.wait_for(kProbeEnd));
    const auto probed = Clock::now();
    ASSERT_TRUE(pty.wait_for(" KB blocks \xc2\xb7 ")) << pty.output();
    // The child's wait began before this test saw the probe, so the bound lies a little below the
    // full second.
    EXPECT_GE(Clock::now() - probed, 900ms);
    EXPECT_NE(pty.output().find("\xe2\x96\x80"), std::string::npos);
    EXPECT_EQ(exit_code(pty.finish()), kViewReturnedTrue);
}

TEST(OnAPty, SaveThenQuitRestoresTheTerminal)
{
    const std::string dir = testing::make_temp_dir();
    PtySession pty(dir, true);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.wait_for(kProbeEnd));
    pty.type(kSixelAnswer);
    ASSERT_TRUE(pty.wait_for(kStatusRow)) << pty.output();
    pty.type("s");
    pty.type("q");
    EXPECT_EQ(exit_code(pty.finish()), kViewReturnedTrue) << pty.output();
    EXPECT_TRUE(pty.terminal_restored());
    const std::size_t left = pty.output().find(kLeaveScreen);
    ASSERT_NE(left, std::string::npos);
    // Searching from the leave sequence onwards keeps captions drawn inside the view from
    // satisfying this check.
    EXPECT_NE(pty.output().find("az -50 el 28", left), std::string::npos);  // the closing frame
    const std::string png = testing_tools::file_text(dir + "/morvalden-view.png");
    const auto image = testing::read_png(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800u);
    EXPECT_EQ(image->height, 450u);
    // An independent check of the file, made only where the tool is installed.
    if (testing_tools::tool_on_path("pngcheck")) {
        EXPECT_EQ(testing_tools::run_tool("pngcheck " + dir + "/morvalden-view.png").status, 0);
    }
}

TEST(OnAPty, AnErrorRestoresTheTerminal)
{
    // Saving fails: a full directory stands where the picture should go.
    const std::string dir = testing::make_temp_dir();
    // A directory that is not empty cannot be replaced by a file, not even by renaming one over
    // it.
    std::filesystem::create_directories(dir + "/morvalden-view.png/inside");
    PtySession pty(dir, true);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.wait_for(kProbeEnd));
    pty.type(kSixelAnswer);
    ASSERT_TRUE(pty.wait_for(kStatusRow));
    pty.type("s");
    // No q is typed here: the failed save alone must end the view.
    EXPECT_EQ(exit_code(pty.finish()), kViewReturnedFalse) << pty.output();
    EXPECT_TRUE(pty.terminal_restored());
    EXPECT_NE(pty.output().find(kLeaveScreen), std::string::npos);
    EXPECT_NE(pty.output().find("ERROR: save: "), std::string::npos);
}

TEST(OnAPty, ASignalRestoresTheTerminalAndStillEndsTheProcess)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        PtySession pty(testing::make_temp_dir(), true);
        ASSERT_TRUE(pty.started());
        ASSERT_TRUE(pty.wait_for(kProbeEnd));
        pty.type(kSixelAnswer);
        ASSERT_TRUE(pty.wait_for(kStatusRow));
        pty.send_signal(number);
        const int status = pty.finish();
        // The child must die from the signal itself and not exit with a code, so that whoever
        // waits for it sees the true cause.
        ASSERT_TRUE(WIFSIGNALED(status)) << number << ": " << status;
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_TRUE(pty.terminal_restored()) << number;
        EXPECT_NE(pty.output().find(kLeaveScreen), std::string::npos) << number;
    }
}

}  // namespace
}  // namespace morvalden::terminal
