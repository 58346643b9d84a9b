// The browser half of signing in: the desktop page, the local Google step and the account
// page, driven by curl and ending at the program's real loopback receiver.
#include "base/files.hpp"
#include "server/desktop_redirect.hpp"
#include "service/api.hpp"
#include "service/loopback.hpp"
#include "service_process.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

const std::string kState = "st4te-From_The.Program~1";

TEST(ServerDesktopSignIn, SendsTokensOnlyToTheProgramsOwnReceiver) {
    struct Case {
        std::string uri;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000/callback", true},
        {"http://localhost:65535/callback", true},
        {"https://127.0.0.1:5000/callback", false},
        {"http://127.0.0.1.evil:5000/callback", false},
        {"http://127.0.0.1:5000.evil/callback", false},
        {"http://evil.example/callback", false},
        {"http://user@127.0.0.1:5000/callback", false},
        {"http://127.0.0.1:5000@evil.example/callback", false},
        {"http://127.0.0.1:5000/other", false},
        {"http://127.0.0.1:5000/callback/", false},
        {"http://127.0.0.1:5000/callback?next=evil", false},
        {"http://127.0.0.1:5000/callback#x", false},
        {"http://127.0.0.1/callback", false},
        {"http://127.0.0.1:0/callback", false},
        {"http://127.0.0.1:70000/callback", false},
        {"http://[::1]:5000/callback", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVSIsDesktopCallback(c.uri), c.accepted) << c.uri;
    }
    const std::string badStates[] = {
        "", "short", std::string(129, 'a'), "a b c d e f", "abcdefgh&token=kor_x", "abcdefgh\n"};
    for (const std::string& state : badStates) {
        EXPECT_FALSE(KVSIsValidState(state)) << state;
    }
    EXPECT_TRUE(KVSIsValidState(kState));
    EXPECT_TRUE(KVSIsValidState(std::string(128, 'a')));
}

// A browser's pass through the desktop page: GET, read the form, POST it back.
struct Browser {
    const KVSServiceProcess& service;
    KVTempDir dir;

    // "<status> <location>" and the page in `page`.
    std::string get(const std::string& query, std::string* page) {
        std::string status = KVSCurl({"-o", dir.file("page"), "-w", "%{http_code}",
                                      service.base() + "/auth/desktop?" + query});
        *page = KVReadFile(dir.file("page")).value_or("");
        return status;
    }
    std::string post(const std::vector<std::pair<std::string, std::string>>& fields,
                     std::string* page) {
        std::vector<std::string> args{"-o", dir.file("page"), "-w", "%{http_code} %{redirect_url}"};
        for (const auto& [name, value] : fields) {
            args.emplace_back("--data-urlencode");
            args.push_back(name);
            args.back() += '=';
            args.back() += value;
        }
        args.push_back(service.base() + "/auth/desktop");
        std::string status = KVSCurl(args);
        *page = KVReadFile(dir.file("page")).value_or("");
        return status;
    }
};

std::string nonceIn(const std::string& page) {
    std::smatch match;
    return std::regex_search(page, match, std::regex("name=\"nonce\" value=\"([0-9a-f]+)\""))
               ? match[1].str()
               : "";
}

std::string query(const std::string& redirect, const std::string& state) {
    std::string out = "provider=google&redirect_uri=";
    for (const char c : redirect) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        out += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : hex;
    }
    return state.empty() ? out : out + "&state=" + state;
}

TEST(ServerDesktopSignInIntegration, GoogleStepReachesTheRealLoopbackReceiver) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"), {"--free-credits", "2"});
    ASSERT_TRUE(service.running());
    KVLoopback loopback(kState); // ends its wait only for the state it sent
    ASSERT_TRUE(loopback.listenOnLoopback());
    std::thread serving([&loopback] { loopback.serve(); });

    Browser browser{service, {}};
    std::string page;
    EXPECT_EQ(browser.get(query(loopback.redirectURI(), kState), &page), "200");
    const std::string nonce = nonceIn(page);
    ASSERT_FALSE(nonce.empty()) << page;
    const std::string answer = browser.post({{"nonce", nonce},
                                             {"redirect_uri", loopback.redirectURI()},
                                             {"state", kState},
                                             {"provider", "google"},
                                             {"email", "Player@Example.com"}},
                                            &page);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(answer, match,
                                 std::regex("303 (http://127\\.0\\.0\\.1:[0-9]+/callback)\\?token="
                                            "(kor_[0-9a-f]{64})&state=(.*)")))
        << answer;
    EXPECT_EQ(match[1].str(), loopback.redirectURI());
    EXPECT_EQ(match[3].str(), kState) << "the program's state comes back as it was";
    const std::string token = match[2].str();

    // The browser follows the redirect to the program's receiver.
    KVSCurl({answer.substr(4)});
    ASSERT_TRUE(loopback.done().waitFor(30.0));
    serving.join();
    ASSERT_EQ(loopback.token(), token);

    KVAPI api(service.base(), token);
    const auto me = api.me(nullptr);
    ASSERT_TRUE(me);
    EXPECT_EQ((*me)["email"], "player@example.com");
    EXPECT_EQ((*me)["credits"], 2);
    KVError error;
    EXPECT_FALSE(KVAPI(service.base(), "").login("player@example.com", "anything1", &error));
    EXPECT_EQ(error.code, 401);
    EXPECT_EQ(error.message, "This account does not have a password yet.");

    // The nonce served once.
    EXPECT_EQ(browser
                  .post({{"nonce", nonce},
                         {"redirect_uri", loopback.redirectURI()},
                         {"state", kState},
                         {"provider", "google"},
                         {"email", "player@example.com"}},
                        &page)
                  .substr(0, 4),
              "400 ");
    EXPECT_NE(page.find("already used"), std::string::npos);
}

TEST(ServerDesktopSignInIntegration, RefusesHostileLinksAndForms) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"));
    ASSERT_TRUE(service.running());
    ASSERT_TRUE(KVAPI(service.base(), "").registerEmail("owner@example.com", "password1", nullptr));
    Browser browser{service, {}};
    const std::string home = "http://127.0.0.1:4321/callback";
    std::string page;
    for (const std::string& bad :
         {query("https://127.0.0.1:4321/callback", kState),
          query("http://127.0.0.1.evil:4321/callback", kState),
          query("http://evil.example:4321/callback", kState),
          query("http://me@127.0.0.1:4321/callback", kState),
          query("http://127.0.0.1:4321/elsewhere", kState), query(home, ""),
          query(home, "bad%20state%20here"), "redirect_uri=" + home + "&state=" += kState,
          "provider=github&redirect_uri=" + home + "&state=" += kState}) {
        EXPECT_EQ(browser.get(bad, &page), "400") << bad;
        EXPECT_EQ(nonceIn(page), "") << "no form for " << bad;
    }
    // The page escapes what it echoes.
    ASSERT_EQ(browser.get(query(home, kState), &page), "200");
    const std::string nonce = nonceIn(page);
    ASSERT_FALSE(nonce.empty());

    struct Form {
        std::string what;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string status;
    };
    const Form forms[] = {
        {"no nonce",
         {{"redirect_uri", home},
          {"state", kState},
          {"provider", "google"},
          {"email", "a@example.com"}},
         "400"},
        {"a made-up nonce",
         {{"nonce", std::string(32, 'a')},
          {"redirect_uri", home},
          {"state", kState},
          {"provider", "google"},
          {"email", "a@example.com"}},
         "400"},
        {"another address",
         {{"nonce", nonce},
          {"redirect_uri", "http://127.0.0.1:4322/callback"},
          {"state", kState},
          {"provider", "google"},
          {"email", "a@example.com"}},
         "400"},
        {"a hostile address",
         {{"nonce", nonce},
          {"redirect_uri", "http://evil.example/callback"},
          {"state", kState},
          {"provider", "google"},
          {"email", "a@example.com"}},
         "400"},
        // The nonce was spent by the address mismatch above.
        {"a spent nonce",
         {{"nonce", nonce},
          {"redirect_uri", home},
          {"state", kState},
          {"provider", "google"},
          {"email", "a@example.com"}},
         "400"},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(browser.post(form.fields, &page).substr(0, 3), form.status) << form.what;
    }
    // An e-mail with a password is not taken over through the local step.
    ASSERT_EQ(browser.get(query(home, kState), &page), "200");
    EXPECT_EQ(browser
                  .post({{"nonce", nonceIn(page)},
                         {"redirect_uri", home},
                         {"state", kState},
                         {"provider", "google"},
                         {"email", "owner@example.com"}},
                        &page)
                  .substr(0, 3),
              "409");
}

TEST(ServerDesktopSignInIntegration, AwayFromLoopbackGoogleIsNotConfigured) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"), {"--listen", "0.0.0.0:0", "--behind-proxy"});
    ASSERT_TRUE(service.running());
    Browser browser{service, {}};
    std::string page;
    EXPECT_EQ(browser.get(query("http://127.0.0.1:4321/callback", kState), &page), "200");
    EXPECT_NE(page.find("not configured"), std::string::npos) << page;
    EXPECT_EQ(nonceIn(page), "");
}

TEST(ServerDesktopSignInIntegration, AccountPageSignsInShowsCreditsAndChangesThePassword) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"), {"--free-credits", "7"});
    ASSERT_TRUE(service.running());
    ASSERT_TRUE(KVAPI(service.base(), "").registerEmail("web@example.com", "password1", nullptr));
    const std::string jar = dir.file("cookies");
    const auto curl = [&](std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"-b", jar, "-c", jar, "-o", dir.file("page"), "-w", "%{http_code}"});
        const std::string status = KVSCurl(args);
        return status + " " + KVReadFile(dir.file("page")).value_or("");
    };
    EXPECT_EQ(curl({"--data-urlencode", "email=web@example.com", "--data-urlencode",
                    "password=wrong-one", service.base() + "/login"})
                  .substr(0, 4),
              "401 ");
    EXPECT_EQ(curl({"--data-urlencode", "email=web@example.com", "--data-urlencode",
                    "password=password1", service.base() + "/login"})
                  .substr(0, 3),
              "303");
    const std::string account = curl({service.base() + "/login"});
    EXPECT_NE(account.find("web@example.com"), std::string::npos);
    EXPECT_NE(account.find("<td>7</td>"), std::string::npos);
    EXPECT_EQ(curl({"--data-urlencode", "current=nope-nope", "--data-urlencode",
                    "password=new password", service.base() + "/login/password"})
                  .substr(0, 3),
              "403");
    EXPECT_EQ(curl({"--data-urlencode", "current=password1", "--data-urlencode",
                    "password=new password", service.base() + "/login/password"})
                  .substr(0, 3),
              "200");
    EXPECT_TRUE(KVAPI(service.base(), "").login("web@example.com", "new password", nullptr));
}

TEST(ServerDesktopSignInIntegration, PagesEscapeWhatTheyShowAndForbidScripts) {
    KVTempDir dir;
    KVSServiceProcess service(dir.file("korvane.db"));
    ASSERT_TRUE(service.running());
    ASSERT_TRUE(KVAPI(service.base(), "")
                    .registerEmail("<script>alert(1)</script>@example.com", "password1", nullptr));
    const std::string jar = dir.file("cookies");
    KVSCurl({"-c", jar, "--data-urlencode", "email=<script>alert(1)</script>@example.com",
             "--data-urlencode", "password=password1", service.base() + "/login"});
    const std::string page = KVSCurl({"-b", jar, "-i", service.base() + "/login"});
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;@example.com"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
}

} // namespace
