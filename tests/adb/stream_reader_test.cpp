/*
 * Runs StreamReader on real descriptors: pipes, a socket pair and a directory. The reader calls
 * back on a thread of its own, so Collector stores what arrives under a mutex and wakes the
 * waiting test. The tests check that bytes arrive complete and in order, that an end is reported
 * once, that a stopped reader stays silent, and that the optional fourth callback can pause
 * reading. The descriptor stays with the test, which closes it only after the reader has stopped.
 */
#include "adb/stream_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

// Upper limit for the waits below. They return as soon as their condition holds, so the full time
// passes only when something fails.
constexpr auto kPatience = std::chrono::seconds(20);

// What a reader delivered, with a way to wait for its end.
class Collector {
public:
    std::function<void(std::string)> onData() {
        return [this](std::string chunk) {
            std::lock_guard lock(mutex_);
            // Measured before the move, on the very string the reader handed over, because the
            // unused capacity cannot be told from the joined bytes later.
            slack_ = std::max(slack_, chunk.capacity() - chunk.size());
            chunks_.push_back(std::move(chunk));
            changed_.notify_all();
        };
    }
    std::function<void()> onEnd() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++ends_;
            readerThread_ = std::this_thread::get_id();
            changed_.notify_all();
        };
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex_);
        // The condition is checked under the lock before waiting, so an end that came earlier is
        // not missed. The result is false on a timeout.
        return changed_.wait_for(lock, kPatience, [&] { return ends_ > 0; });
    }
    bool waitForBytes(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return joinedLocked().size() >= count; });
    }
    std::string joined() {
        std::lock_guard lock(mutex_);
        return joinedLocked();
    }
    std::vector<std::string> chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    int ends() {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    // The most room a delivered chunk had beyond its bytes.
    std::size_t slack() {
        std::lock_guard lock(mutex_);
        return slack_;
    }
    std::thread::id readerThread() {
        std::lock_guard lock(mutex_);
        return readerThread_;
    }

private:
    // The caller must hold mutex_. The wait in waitForBytes() already does, and calling joined()
    // there would lock the same mutex twice.
    std::string joinedLocked() const {
        std::string all;
        for (const auto& chunk : chunks_) {
            all += chunk;
        }
        return all;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> chunks_;
    int ends_ = 0;
    std::size_t slack_ = 0;
    std::thread::id readerThread_;
};

class Pipe {
public:
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWriter();
        if (fds_[0] >= 0) {
            ::close(fds_[0]);
        }
    }
    int reader() const { return fds_[0]; }
    void write(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // write() may take only part of the bytes, and it blocks while the pipe is full, so
            // the loop goes on from what was accepted.
            const ssize_t put = ::write(fds_[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(put, 0);
            done += static_cast<std::size_t>(put);
        }
    }
    // The reader sees the end of the stream only after this. Tests may call it and leave the
    // destructor to call it again.
    void closeWriter() {
        if (fds_[1] >= 0) {
            ::close(fds_[1]);
            // Marks the end as closed; a second close() of the same number could hit a descriptor
            // opened since.
            fds_[1] = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(StreamReaderTest, DeliversEveryByteInOrderThenEndsOnce) {
    std::string payload;
    for (int i = 0; payload.size() < 1000000; ++i) {
        payload += "01-02 03:04:05.678  1234  5678 D Tag     : line " + std::to_string(i) + "\n";
    }
    Pipe pipe;
    Collector collector;
    StreamReader reader(pipe.reader(), collector.onData(), collector.onEnd());
    std::thread writer([&] {
        // A tiny first write may give the reader a short read before the bulk, which must not
        // disturb the order.
        pipe.write(payload.substr(0, 3));
        pipe.write(payload.substr(3));
        pipe.closeWriter();
    });
    ASSERT_TRUE(collector.waitForEnd());
    writer.join();
    EXPECT_EQ(collector.joined(), payload);
    for (const auto& chunk : collector.chunks()) {
        EXPECT_FALSE(chunk.empty());
        EXPECT_LE(chunk.size(), StreamReader::kReadSize);
    }
    // A chunk holds what was read, not the read buffer: chunks waiting to be parsed take the
    // memory they are counted as.
    EXPECT_LT(collector.slack(), 64u);
    EXPECT_NE(collector.readerThread(), std::this_thread::get_id());
    // Stopping after the end has been reported must not report it again.
    reader.stop();
    EXPECT_EQ(collector.ends(), 1);
}

TEST(StreamReaderTest, ReadsSocketsToo) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Collector collector;
    StreamReader reader(fds[0], collector.onData(), collector.onEnd());
    ASSERT_EQ(::send(fds[1], "abc", 3, MSG_NOSIGNAL), 3);
    ASSERT_TRUE(collector.waitForBytes(3));
    // The peer is still open, so a pause in the data is not an end.
    EXPECT_EQ(collector.ends(), 0);
    ::shutdown(fds[1], SHUT_WR);
    // Shutting down only the sending side is enough to end the stream, although the peer's
    // descriptor is still open.
    ASSERT_TRUE(collector.waitForEnd());
    EXPECT_EQ(collector.joined(), "abc");
    // Must come before the descriptors are closed, or the thread could go on using a number that
    // no longer belongs to this socket.
    reader.stop();
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StreamReaderTest, ReadErrorEndsTheStream) {
    // A directory polls as readable, and read() fails on it with EISDIR.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Collector collector;
    {
        // The inner scope joins the thread before the counts are checked and the descriptor is
        // closed.
        StreamReader reader(fd, collector.onData(), collector.onEnd());
        ASSERT_TRUE(collector.waitForEnd());
    }
    EXPECT_EQ(collector.ends(), 1);
    EXPECT_TRUE(collector.chunks().empty());
    ::close(fd);
}

TEST(StreamReaderTest, StopWakesAnIdleReaderAndSilencesIt) {
    Pipe pipe;
    Collector collector;
    StreamReader reader(pipe.reader(), collector.onData(), collector.onEnd());
    pipe.write("first");
    ASSERT_TRUE(collector.waitForBytes(5));
    reader.stop(); // the thread is blocked waiting for more: stop must not wait for data
    // A reader that was still running would deliver these bytes and then report the end; the
    // checks below would see both.
    pipe.write("second");
    pipe.closeWriter();
    reader.stop();
    EXPECT_EQ(collector.joined(), "first");
    EXPECT_EQ(collector.ends(), 0);
}

// A writer much faster than the consumer: while the reader may not read, the pipe fills and
// the writer waits; nothing is read beyond the bound and, once reading resumes, nothing is lost.
TEST(StreamReaderTest, PausedReaderLetsThePipeFillAndLosesNothing) {
    Pipe pipe;
    Collector collector;
    constexpr std::size_t kBound = 256 * 1024;
    constexpr std::size_t kTotal = 4 * 1024 * 1024;
    std::string text;
    for (int i = 0; text.size() < kTotal; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    std::atomic<std::size_t> delivered{0};
    std::atomic<bool> consumerKeepsUp{false};
    auto onData = collector.onData();
    // The last argument is asked whether reading may go on. It says no once 262144 bytes have been
    // delivered, until consumerKeepsUp is set.
    StreamReader reader(
        pipe.reader(),
        [&](std::string chunk) {
            delivered += chunk.size();
            onData(std::move(chunk));
        },
        collector.onEnd(), [&] { return consumerKeepsUp || delivered < kBound; });
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            pipe.write(std::string_view(text).substr(at, 4096));
            written += std::min<std::size_t>(4096, text.size() - at);
        }
        pipe.closeWriter();
    });
    // The capacity is asked for and not assumed, as it can differ between systems.
    const long pipeSize = ::fcntl(pipe.reader(), F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    // The writer is held up by the full pipe, and the reader stopped near the bound.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // written counts only finished blocks, so it can lag by the block now stuck in write(). With a
    // pipe of 65536 bytes and 262144 delivered, the loop ends once 262144 + 65536 - 4096 = 323584
    // bytes are written.
    while (written < delivered + static_cast<std::size_t>(pipeSize) - 4096 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GE(written + 4096, delivered + static_cast<std::size_t>(pipeSize));
    EXPECT_LT(written, text.size());
    // Permission is given before a read, when at most kBound - 1 bytes are delivered, so a single
    // read can still go past the bound, but no more than one.
    EXPECT_LT(delivered, kBound + StreamReader::kReadSize);

    consumerKeepsUp = true;
    ASSERT_TRUE(collector.waitForEnd());
    writer.join();
    EXPECT_EQ(collector.joined(), text);
    EXPECT_EQ(collector.ends(), 1);
}

TEST(StreamReaderTest, StopEndsAPausedReaderAtOnce) {
    Pipe pipe;
    Collector collector;
    std::atomic<int> asked{0};
    StreamReader reader(pipe.reader(), collector.onData(), collector.onEnd(), [&] {
        ++asked;
        return false;
    });
    pipe.write("waiting");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Being asked repeatedly shows that the reader is in its paused state and checks again by
    // itself, with data ready in the pipe all the time.
    while (asked < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_GE(asked, 3);
    reader.stop();
    EXPECT_TRUE(collector.chunks().empty());
    EXPECT_EQ(collector.ends(), 0);
}

TEST(StreamReaderTest, DestroyingWithoutStopJoinsTheThread) {
    Pipe pipe;
    Collector collector;
    { StreamReader reader(pipe.reader(), collector.onData(), collector.onEnd()); }
    // The pipe's read end is still open, since the reader does not close it, so this write
    // succeeds and the bytes stay unread.
    pipe.write("late");
    pipe.closeWriter();
    EXPECT_TRUE(collector.chunks().empty());
    EXPECT_EQ(collector.ends(), 0);
}

TEST(StreamReaderTest, StopFromInsideACallbackPreventsLaterCallbacks) {
    Pipe pipe;
    Collector collector;
    // The reader's thread goes on after stop() from inside its callback, so what the callback
    // touches after stopping is shared with it rather than on this test's stack; the test ends
    // only once the thread has let go of it.
    struct Sync {
        std::mutex mutex;
        std::condition_variable stoppedChanged;
        bool stopped = false;
    };
    auto sync = std::make_shared<Sync>();
    // Expires when the last copy of the callback is destroyed, which tells the test that the
    // thread is done without touching the reader.
    const std::weak_ptr<Sync> syncInUse = sync;
    std::unique_ptr<StreamReader> reader;
    auto onData = collector.onData();
    std::mutex readerMutex;
    std::unique_lock hold(readerMutex); // reader is assigned before the first callback uses it
    reader = std::make_unique<StreamReader>(
        pipe.reader(),
        [&, sync](std::string chunk) {
            onData(std::move(chunk));
            {
                std::lock_guard wait(readerMutex);
                // Runs on the reader's own thread, which cannot join itself, so stop() has to
                // return while that thread is still in the callback.
                reader->stop();
            }
            std::lock_guard lock(sync->mutex);
            sync->stopped = true;
            sync->stoppedChanged.notify_all();
        },
        collector.onEnd());
    // From here the callback can get past readerMutex; the pointer it uses is now assigned.
    hold.unlock();
    pipe.write("one");
    {
        std::unique_lock lock(sync->mutex);
        ASSERT_TRUE(sync->stoppedChanged.wait_for(lock, kPatience, [&] { return sync->stopped; }));
    }
    // Written after stop() has returned, so neither these bytes nor the end may reach the
    // collector.
    pipe.write("two");
    pipe.closeWriter();
    reader.reset();
    // Drops the test's own reference, so that only the callback still keeps the shared state
    // alive.
    sync.reset();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!syncInUse.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(syncInUse.expired()) << "the stopped reader's thread did not end";
    EXPECT_EQ(collector.joined(), "one");
    EXPECT_EQ(collector.ends(), 0);
}

} // namespace
} // namespace driftwell::adb
