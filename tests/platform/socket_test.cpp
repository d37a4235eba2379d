// IsConnected: a connection stands once the peer has answered the handshake,
// not while the first packet is still unanswered.
#include <gtest/gtest.h>

#include "platform/platform.h"

#if defined(__linux__)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace anmelden {
namespace {

#if defined(__linux__)
// A socket descriptor closed at the end of the scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(in_port_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int Connect(int fd, const sockaddr_in& address) {
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}
#endif

// Linux drops a SYN while the listener's accept queue is full, so the second
// connection waits in SYN-SENT: the state a firewall that drops packets
// leaves a connection in.
TEST(IsConnectedTest, ASocketWhoseHandshakeIsUnansweredIsNotConnected) {
#if !defined(__linux__)
  GTEST_SKIP() << "fills a listener's accept queue as Linux handles it";
#else
  Descriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);

  Descriptor unused(::socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_FALSE(IsConnected(unused.get()));

  Descriptor first(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(Connect(first.get(), address), 0);
  EXPECT_TRUE(IsConnected(first.get()));

  Descriptor second(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
  ASSERT_NE(Connect(second.get(), address), 0);
  ASSERT_EQ(errno, EINPROGRESS);
  ::usleep(200 * 1000);
  EXPECT_FALSE(IsConnected(second.get()));
#endif
}

}  // namespace
}  // namespace anmelden
