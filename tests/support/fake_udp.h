// A UDP responder on loopback for the ping and LAN tests: it answers every datagram that
// is exactly `ask` with a fixed reply after a delay, from its own port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

// On IPv4 or IPv6 loopback, or every IPv4 address (to hear broadcasts).
struct FakeResponder {
    int fd = -1;
    uint16_t port = 0;
    // The worker thread and the test both touch these two while the responder runs, so they are
    // atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread thread;
    FakeResponder(std::string reply, std::chrono::milliseconds delay, int family = AF_INET,
                  std::string ask = "HELLO", bool any = false) {
        fd = socket(family, SOCK_DGRAM, 0);
        sockaddr_storage a{};
        socklen_t len;
        if (family == AF_INET6) {
            auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
            a6.sin6_family = AF_INET6;
            a6.sin6_addr = in6addr_loopback;
            len = sizeof a6;
        } else {
            auto& a4 = reinterpret_cast<sockaddr_in&>(a);
            a4.sin_family = AF_INET;
            a4.sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
            len = sizeof a4;
        }
        // The port is left at zero, so the system picks a free one and parallel tests don't
        // collide. It is known only after the bind, when getsockname reads it back.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(a).sin_port);
        // With a 50 ms limit recvfrom keeps returning, so the loop sees stop even when no datagram
        // comes; without it the join in the destructor could wait for good.
        timeval tv{0, 50000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread = std::thread([this, reply, delay, ask] {
            while (!stop) {
                char buf[64];
                sockaddr_storage from{};
                socklen_t flen = sizeof from;
                ssize_t n =
                    recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
                // A timeout returns -1, which fails the length test too and leads back to the
                // check of stop.
                if (n != ssize_t(ask.size()) || memcmp(buf, ask.data(), ask.size()) != 0) continue;
                asked++;
                // One thread both sleeps and receives, so requests queue: two sent together with a
                // 30 ms delay are answered after about 30 and 60 ms.
                std::this_thread::sleep_for(delay);
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
            }
        });
    }
    ~FakeResponder() {
        // The thread must have ended before the socket closes, or it could read from a descriptor
        // that has since been reused.
        stop = true;
        thread.join();
        close(fd);
    }
    std::string id() const { return "kel://127.0.0.1:" + std::to_string(port); }
};
