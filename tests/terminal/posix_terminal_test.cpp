/*
 * Checks PosixTerminal against real file descriptors: the slave side of a pseudo-terminal where a
 * terminal is needed, a pipe where it must not be one. The Pty helper opens the pair with a chosen
 * window size and closes it again, while the tests look at the attributes, the size and the bytes
 * from outside the class. The last test fills a pipe and sends a signal to the writing thread to
 * force an interrupted write.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "terminal/term/posix_terminal.h"

namespace morvalden::terminal {
namespace {

using namespace std::chrono_literals;

struct Pty {
    int master = -1;
    int slave = -1;
    explicit Pty(unsigned short columns = 80, unsigned short rows = 24, unsigned short px = 0, unsigned short py = 0)
    {
        // winsize lists rows before columns, the reverse of this constructor's parameters.
        winsize size{rows, columns, px, py};
        openpty(&master, &slave, nullptr, nullptr, &size);
    }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    termios modes() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

TEST(PosixTerminal, RawModeSavesTheFirstAttributesAndRestoresThem)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const termios original = pty.modes();
    {
        PosixTerminal terminal(pty.slave, pty.slave);
        EXPECT_TRUE(terminal.is_terminal());
        EXPECT_EQ(terminal.set_raw_mode(false), std::nullopt);  // nothing to restore
        EXPECT_EQ(terminal.set_raw_mode(true), std::nullopt);
        EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO), 0u);
        // Were the attributes saved again here, the copy would hold the raw ones and the
        // comparison after the next switch off would fail.
        EXPECT_EQ(terminal.set_raw_mode(true), std::nullopt);  // already on: the first copy stays
        EXPECT_EQ(terminal.set_raw_mode(false), std::nullopt);
        EXPECT_EQ(pty.modes().c_lflag, original.c_lflag);
        // Raw mode is left on at the end of the scope, so that only the destructor can put the
        // attributes back.
        EXPECT_EQ(terminal.set_raw_mode(true), std::nullopt);
    }  // dropping the backend restores too
    EXPECT_EQ(pty.modes().c_lflag, original.c_lflag);
}

TEST(PosixTerminal, NotATerminal)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    PosixTerminal terminal(pipe_fds[0], pipe_fds[1]);
    EXPECT_FALSE(terminal.is_terminal());
    EXPECT_EQ(terminal.set_raw_mode(true), std::optional<std::string>("tcgetattr failed: stdin is not a terminal"));
    // Without a window size the answer falls back to 100 x 30 cells and no pixels.
    EXPECT_EQ(terminal.terminal_size(), (TerminalSize{false, 0, 0, 100, 30}));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(PosixTerminal, WindowSizeInCellsAndPixels)
{
    // A missing pixel height clears the flag but keeps the cell counts. Zero columns discard the
    // whole answer, pixels included, and give the 100 x 30 fallback.
    const struct {
        unsigned short columns, rows, px, py;
        TerminalSize expected;
    } cases[] = {
        {80, 24, 800, 600, {true, 800, 600, 80, 24}},
        {80, 24, 800, 0, {false, 800, 0, 80, 24}},
        {0, 24, 800, 600, {false, 0, 0, 100, 30}},
    };
    for (const auto& c : cases) {
        Pty pty(c.columns, c.rows, c.px, c.py);
        PosixTerminal terminal(pty.slave, pty.slave);
        EXPECT_EQ(terminal.terminal_size(), c.expected) << c.columns << "x" << c.rows;
    }
}

TEST(PosixTerminal, ReadGathersWhatArrivesAndWriteSendsEverything)
{
    Pty pty;
    PosixTerminal terminal(pty.slave, pty.slave);
    // Outside raw mode the line discipline would hold the typed bytes back until a newline, and
    // the read below would time out.
    ASSERT_EQ(terminal.set_raw_mode(true), std::nullopt);
    EXPECT_EQ(terminal.read_input_timeout(10ms), "");
    ASSERT_EQ(write(pty.master, "ab\x1b[A", 5), 5);
    EXPECT_EQ(terminal.read_input_timeout(1000ms), "ab\x1b[A");
    EXPECT_EQ(terminal.write_terminal("hello"), std::nullopt);
    // Zeroed so that the five bytes read are followed by a terminator, which EXPECT_STREQ needs.
    char buffer[16] = {};
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read(pty.master, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
}

// The handler has to exist although it does nothing: the default action of SIGUSR1 ends the
// process, and an ignored signal would not interrupt the write.
extern "C" void ignore_signal(int) {}

// A signal that interrupts a blocked write must not lose the frame: the write
// goes on where it stopped.
TEST(PosixTerminal, WriteInterruptedByASignalCarriesOn)
{
    struct sigaction action {}, previous{};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no automatic restart: write returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Fill the pipe, so that the next write blocks before writing anything.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::string filler(4096, 'x');
    std::size_t queued = 0;
    for (ssize_t n = 0; (n = write(fds[1], filler.data(), filler.size())) > 0;) queued += static_cast<std::size_t>(n);
    // Blocking again: from here a write to the full pipe waits until someone reads.
    fcntl(fds[1], F_SETFL, 0);

    PosixTerminal terminal(fds[0], fds[1]);
    const std::string frame(100000, 'f');
    std::atomic<bool> done{false};
    TerminalError result = std::string("not run");
    std::thread writer([&] {
        result = terminal.write_terminal(frame);
        done = true;
    });
    std::this_thread::sleep_for(100ms);
    // Aimed at the writer thread, since a signal sent to the process could be delivered to this
    // one and leave the write undisturbed.
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(50ms);
    // Drain the pipe until the writer is done and nothing more comes.
    std::string received;
    char buffer[65536];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (true) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        } else if (done) {
            break;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    // result is a plain variable set by the writer, so it may be read only after the join.
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result, std::nullopt);
    // The filler comes out ahead of the frame. With 65536 bytes queued the total would be 165536;
    // a piece lost or sent twice at the interruption would change it.
    EXPECT_EQ(received.size(), queued + frame.size());
    sigaction(SIGUSR1, &previous, nullptr);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace morvalden::terminal
