/*
 * Forwards TCP connections on one background thread while delaying what it carries. The
 * constructor opens a loopback listener and a wake pipe, then starts run(), which alone handles
 * the accepted pairs and so needs no lock for them. Each pair has two directions: readInto()
 * stamps incoming bytes with a due time and queues them, and writeDue() sends them once that time
 * has come. The earliest queued chunk sets how long the poll may sleep. The destructor sets the
 * stop flag, wakes the poll through the pipe and joins the thread before it closes the
 * descriptors.
 */
#include "bench/latency_relay.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lumora::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk
{
    // Every chunk of a direction gets the same delay on a steady clock, so due times never go
    // backwards along the queue and only the front needs checking.
    Clock::time_point due;
    QByteArray bytes;
    qsizetype sent = 0;
};

// One direction of a relayed connection: what was read from `from`, held until due, for `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    bool readEnded = false;
};

struct Pair
{
    // The two directions share two sockets: up.to is down.from and down.to is up.from, so closing
    // both `from` ends closes each descriptor once.
    Direction up;   // client to server
    Direction down; // server to client
    bool closed = false;
};

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    // Nagle's algorithm could hold back small writes and add a wait of its own to the delay being
    // set.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(const QString &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        // The socket still blocks here, so connect's result is final on return; a failed address
        // is closed and the next one tried.
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0)
        setNonBlocking(fd);
    return fd;
}

// Reads what is there into the direction's queue, due after the delay; false on end or error.
bool readInto(Direction &d, std::chrono::microseconds delay)
{
    char buffer[65536];
    // Reads until the socket has nothing left, which is why it must be non-blocking: a blocking
    // read would stall every connection.
    for (;;) {
        const ssize_t n = ::read(d.from, buffer, sizeof buffer);
        if (n > 0) {
            d.held.push_back({Clock::now() + delay, QByteArray(buffer, n)});
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Writes the chunks that are due; false when the other side is gone.
bool writeDue(Direction &d, Clock::time_point now)
{
    while (!d.held.empty() && d.held.front().due <= now) {
        Chunk &c = d.held.front();
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(d.to, c.bytes.constData() + c.sent, size_t(c.bytes.size() - c.sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            return false;
        }
        c.sent += n;
        if (c.sent < c.bytes.size())
            return true;
        d.held.pop_front();
    }
    return true;
}

} // namespace

LatencyRelay::LatencyRelay(const QString &targetHost, int targetPort, std::chrono::microseconds roundTrip)
    : m_targetHost(targetHost), m_targetPort(targetPort), m_roundTrip(roundTrip)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("relay: no socket");
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back for port().
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // The pipe comes last in the chain, so on any failure the listener is the one descriptor to
    // close; the destructor does not run after a throwing constructor.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_listener);
        throw std::runtime_error("relay: cannot listen on the loopback");
    }
    m_port = ntohs(address.sin_port);
    setNonBlocking(m_listener);
    m_thread = std::thread([this] { run(); });
}

LatencyRelay::~LatencyRelay()
{
    // Set before the byte is written, so the woken loop sees it on its next check.
    m_stop = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &byte, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void LatencyRelay::run()
{
    // A round trip of 1 ms becomes 500 µs each way.
    const std::chrono::microseconds oneWay = m_roundTrip / 2;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<pollfd> fds;
    while (!m_stop) {
        // Sleep until the next held chunk is due, or something arrives.
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (const auto &p : pairs) {
            for (const Direction *d : {&p->up, &p->down})
                if (!d->held.empty())
                    next = std::min(next, d->held.front().due);
        }
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        for (const auto &p : pairs) {
            fds.push_back({p->up.from, short(p->up.readEnded ? 0 : POLLIN), 0});
            fds.push_back({p->down.from, short(p->down.readEnded ? 0 : POLLIN), 0});
        }
        // ppoll, since poll's milliseconds are too coarse for a delay of 1 ms.
        timespec wait{};
        timespec *timeout = nullptr;
        if (next != Clock::time_point::max()) {
            // A chunk already overdue gives a zero wait; ppoll() rejects a negative one, and that
            // error would end the loop.
            const auto left = std::max<std::chrono::nanoseconds>(next - now, std::chrono::nanoseconds::zero());
            wait.tv_sec = time_t(left.count() / 1000000000);
            wait.tv_nsec = long(left.count() % 1000000000);
            timeout = &wait;
        }
        if (::ppoll(fds.data(), nfds_t(fds.size()), timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                // On Linux an accepted socket does not inherit the listener's non-blocking mode.
                setNonBlocking(client);
                const int server = connectTo(m_targetHost, m_targetPort);
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                auto p = std::make_unique<Pair>();
                p->up.from = client;
                p->up.to = server;
                p->down.from = server;
                p->down.to = client;
                pairs.push_back(std::move(p));
            }
        }
        // Entry i + 2 and the one after it belong to pair i / 2: entries 4 and 5 are the second
        // pair's. The bound is fds, not pairs, since pairs accepted just now have no entries yet.
        for (size_t i = 0; i + 2 < fds.size(); i += 2) {
            Pair &p = *pairs[i / 2];
            Direction *dirs[] = {&p.up, &p.down};
            for (int k = 0; k < 2; ++k) {
                const short revents = fds[i + 2 + size_t(k)].revents;
                if (revents & (POLLIN | POLLHUP | POLLERR))
                    dirs[k]->readEnded = !readInto(*dirs[k], oneWay) || dirs[k]->readEnded;
            }
        }
        // Taken again, so chunks that came due during the reads go out in this pass.
        now = Clock::now();
        for (auto &p : pairs) {
            if (!writeDue(p->up, now) || !writeDue(p->down, now))
                p->closed = true;
            // A side that ended is passed on once what it sent before has gone out.
            for (Direction *d : {&p->up, &p->down})
                if (d->readEnded && d->held.empty())
                    p->closed = true;
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            if ((*it)->closed) {
                ::close((*it)->up.from);
                ::close((*it)->down.from);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &p : pairs) {
        ::close(p->up.from);
        ::close(p->down.from);
    }
}

} // namespace lumora::bench
