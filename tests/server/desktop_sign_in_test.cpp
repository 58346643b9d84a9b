// The browser half of signing in: the desktop page, the local Google step and the account
// page, driven by curl and ending at the program's real loopback receiver.
#include "service/api.hpp"
#include "service/loopback.hpp"
#include "service_process.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

const std::string kState = "st4te-From_The.Program~1";

using Fields = std::vector<std::string>;

// The desktop page asked for with `fields` in its query, or its form sent back with them.
KVCurlAnswer desktopPage(const KVSServiceProcess& service, const Fields& fields, bool get = true) {
    Fields args{get ? "-G" : "-s"}; // -G puts the fields in the query
    for (const std::string& field : fields) {
        args.insert(args.end(), {"--data-urlencode", field});
    }
    args.push_back(service.base() + "/auth/desktop");
    return KVCurlPage(args);
}

// The page's query, as the program links to it.
Fields linkTo(const std::string& redirect, const std::string& state) {
    return {"provider=google", "redirect_uri=" + redirect, "state=" + state};
}

// The page's form sent back, with `email` for the local Google step.
KVCurlAnswer submit(const KVSServiceProcess& service, const std::string& nonce,
                    const std::string& redirect, const std::string& email) {
    return desktopPage(service,
                       {"nonce=" + nonce, "redirect_uri=" + redirect, "state=" + kState,
                        "provider=google", "email=" + email},
                       false);
}

std::string nonceIn(const std::string& page) {
    std::smatch match;
    return std::regex_search(page, match, std::regex("name=\"nonce\" value=\"([0-9a-f]+)\""))
               ? match[1].str()
               : "";
}

TEST(ServerDesktopSignInIntegration, PagesSignInTheProgramAndTheAccountAndNoOneElse) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"), {"--free-credits", "2"});
    ASSERT_TRUE(service.running());
    const std::string owner = "<script>alert(1)</script>@example.com"; // has a password
    ASSERT_TRUE(KVAPI(service.base(), "").registerEmail(owner, "password1", nullptr));

    // A form only for the program's own receiver, with a state the program could have made.
    const std::string home = "http://127.0.0.1:4321/callback";
    const std::string hostileRedirects[] = {"https://127.0.0.1:5000/callback",
                                            "http://127.0.0.1.evil:5000/callback",
                                            "http://127.0.0.1:5000.evil/callback",
                                            "http://evil.example/callback",
                                            "http://user@127.0.0.1:5000/callback",
                                            "http://127.0.0.1:5000@evil.example/callback",
                                            "http://127.0.0.1:5000/other",
                                            "http://127.0.0.1:5000/callback/",
                                            "http://127.0.0.1:5000/callback?next=evil",
                                            "http://127.0.0.1:5000/callback#x",
                                            "http://127.0.0.1/callback",
                                            "http://127.0.0.1:0/callback",
                                            "http://127.0.0.1:70000/callback",
                                            "http://[::1]:5000/callback",
                                            ""};
    const std::string hostileStates[] = {
        "", "short", std::string(129, 'a'), "a b c d e f", "abcdefgh&token=kor_x", "abcdefgh\n"};
    std::vector<std::pair<Fields, bool>> links = {
        {linkTo("http://localhost:65535/callback", kState), true},
        {linkTo(home, std::string(128, 'a')), true},
        {{"redirect_uri=" + home, "state=" + kState}, false}, // no provider
        {{"provider=github", "redirect_uri=" + home, "state=" + kState}, false},
        {{"provider=google", "redirect_uri=" + home}, false}}; // no state
    for (const std::string& redirect : hostileRedirects) {
        links.emplace_back(linkTo(redirect, kState), false);
    }
    for (const std::string& state : hostileStates) {
        links.emplace_back(linkTo(home, state), false);
    }
    for (const auto& [query, accepted] : links) {
        const KVCurlAnswer page = desktopPage(service, query);
        EXPECT_EQ(page.status, accepted ? 200 : 400) << testing::PrintToString(query);
        EXPECT_EQ(nonceIn(page.body).empty(), !accepted) << testing::PrintToString(query);
    }

    // Forms the page did not hand out, or changed since.
    const std::string nonce = nonceIn(desktopPage(service, linkTo(home, kState)).body);
    ASSERT_FALSE(nonce.empty());
    const std::pair<std::string, std::string> forms[] = {
        {"", home},
        {std::string(32, 'a'), home},
        {nonce, "http://127.0.0.1:4322/callback"},
        {nonce, "http://evil.example/callback"},
        {nonce, home}, // spent by the address mismatches above
    };
    for (const auto& [formNonce, redirect] : forms) {
        EXPECT_EQ(submit(service, formNonce, redirect, "a@example.com").status, 400)
            << formNonce << " " << redirect;
    }
    // An e-mail with a password is not taken over through the local step.
    EXPECT_EQ(submit(service, nonceIn(desktopPage(service, linkTo(home, kState)).body), home, owner)
                  .status,
              409);

    // The whole pass, to the program's receiver, which ends its wait only for its own state.
    KVLoopback loopback(kState);
    ASSERT_TRUE(loopback.listenOnLoopback());
    std::thread serving([&loopback] { loopback.serve(); });
    const std::string fresh =
        nonceIn(desktopPage(service, linkTo(loopback.redirectURI(), kState)).body);
    const KVCurlAnswer answer =
        submit(service, fresh, loopback.redirectURI(), "Player@Example.com");
    EXPECT_EQ(answer.status, 303);
    std::smatch match;
    const bool redirected = std::regex_match(
        answer.location, match,
        std::regex(
            "(http://127\\.0\\.0\\.1:[0-9]+/callback)\\?token=(kor_[0-9a-f]{64})&state=(.*)"));
    EXPECT_TRUE(redirected) << answer.location;
    EXPECT_EQ(match[1].str(), loopback.redirectURI());
    EXPECT_EQ(match[3].str(), kState) << "the program's state comes back as it was";
    KVCurl({answer.location}); // the browser follows the redirect
    if (!loopback.done().waitFor(30.0)) {
        loopback.closeSocket();
    }
    serving.join();
    ASSERT_TRUE(redirected);
    ASSERT_EQ(loopback.token(), match[2].str());

    const auto me = KVAPI(service.base(), match[2].str()).me(nullptr);
    ASSERT_TRUE(me);
    EXPECT_EQ((*me)["email"], "player@example.com");
    EXPECT_EQ((*me)["credits"], 2);
    KVError error;
    EXPECT_FALSE(KVAPI(service.base(), "").login("player@example.com", "anything1", &error));
    EXPECT_EQ(error.code, 401);
    EXPECT_EQ(error.message, "This account does not have a password yet.");
    const KVCurlAnswer reused =
        submit(service, fresh, loopback.redirectURI(), "player@example.com");
    EXPECT_EQ(reused.status, 400);
    EXPECT_NE(reused.body.find("already used"), std::string::npos) << "a nonce serves once";

    // The account page, signed in with the password; it shows the e-mail harmlessly.
    const std::string jar = dir.file("cookies");
    const auto browse = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-b", jar, "-c", jar});
        return KVCurlPage(args);
    };
    const auto post = [&](const std::string& path, const std::string& a, const std::string& b) {
        return browse({"--data-urlencode", a, "--data-urlencode", b, service.base() + path}).status;
    };
    EXPECT_EQ(post("/login", "email=" + owner, "password=wrong-one"), 401);
    EXPECT_EQ(post("/login", "email=" + owner, "password=password1"), 303);
    const KVCurlAnswer account = browse({"-i", service.base() + "/login"});
    EXPECT_NE(account.body.find("&lt;script&gt;alert(1)&lt;/script&gt;@example.com"),
              std::string::npos);
    EXPECT_EQ(account.body.find("<script>"), std::string::npos);
    EXPECT_NE(account.body.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    EXPECT_NE(account.body.find("<td>2</td>"), std::string::npos) << "the credits";
    EXPECT_EQ(post("/login/password", "current=nope-nope", "password=new password"), 403);
    EXPECT_EQ(post("/login/password", "current=password1", "password=new password"), 200);
    EXPECT_TRUE(KVAPI(service.base(), "").login(owner, "new password", nullptr));
}

TEST(ServerDesktopSignInIntegration, AwayFromLoopbackGoogleIsNotConfigured) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"), {"--listen", "0.0.0.0:0", "--behind-proxy"});
    ASSERT_TRUE(service.running());
    const KVCurlAnswer page =
        desktopPage(service, linkTo("http://127.0.0.1:4321/callback", kState));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("not configured"), std::string::npos) << page.body;
    EXPECT_EQ(nonceIn(page.body), "");
}

} // namespace
