// A private Xvfb server and a small hidden GLFW window with a current context, for
// tests that draw and read pixels back.
#pragma once

#include "gfx/gpu_buffer.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// googletest runs both hooks around each test, so each one gets its own server process, window and
// context. TearDown also runs when an ASSERT stops SetUp halfway, so the members start at values
// that mean "not created".
class GlFixture : public ::testing::Test {
  protected:
    static constexpr int W = 128, H = 128;

    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        ASSERT_GE(xvfb_, 0);
        if (xvfb_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // With -displayfd the server picks a free display number itself and writes it to the
            // pipe with a newline, so test programs running side by side don't collide.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        // While the parent held a write end, a dead child would never show as end of file and the
        // read below would block.
        close(fds[1]);
        char buf[32] = {0};
        ssize_t n = 0, got;
        while (n < (ssize_t)sizeof buf - 1 && (got = read(fds[0], buf + n, 1)) == 1) {
            if (buf[n] == '\n') break;
            n++;
        }
        close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        buf[n] = 0;
        char display[40];
        snprintf(display, sizeof display, ":%s", buf);
        // Must come before glfwInit, which connects to the display named here.
        setenv("DISPLAY", display, 1);
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window_ = glfwCreateWindow(W, H, "test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        glfwMakeContextCurrent(window_);
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), (GLenum)GLEW_OK);
        glViewport(0, 0, W, H);
    }

    void TearDown() override {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        // The test for > 0 matters: kill(-1) would signal every process this user may signal. The
        // server goes last, after GLFW has closed its connection.
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    // RGB of pixel (x, y), y counted from the bottom as GL does.
    uint32_t pixel(int x, int y) {
        uint8_t p[4] = {0};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }

    GLFWwindow* window_ = nullptr;
    pid_t xvfb_ = -1;
};

// Runs a test body once per buffer form.
inline const char* form_name(bool force_lists) {
    return force_lists ? "lists" : "buffers";
}
