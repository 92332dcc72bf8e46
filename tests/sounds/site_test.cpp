/*
 * Runs the Myinstants search and download against a local fake server, which gives the answers set
 * beforehand and keeps the requests it received. A test sets those answers, builds a client from
 * the site's settings, then passes the client and the server's base address to the function it
 * checks. That function yields a value or an error, so success or failure is asserted before
 * either is read.
 */
#include "sounds/site.hpp"

#include <gtest/gtest.h>

#include "support/http_fake.hpp"

namespace brivol {
namespace {

using namespace testing_support;

// The shape of the site's French search page: one block per sound.
constexpr const char* search_page = R"html(<!DOCTYPE html>
<html lang="fr"><head><title>Résultats</title></head><body>
<div id="instants_container">
  <div class="instant">
    <div class="circle small-button-background" style="background-color:#1DB954"></div>
    <button class="small-button" onclick="play('/media/sounds/vine-boom.mp3', 'loader-1', 'vine-boom-1')"
            title="Jouer le son de Vine Boom" type="button"></button>
    <a href="/fr/instant/vine-boom-1/" class="instant-link link-secondary">Vine Boom</a>
  </div>
  <div class="instant">
    <button class="small-button" onclick="play('/media/sounds/bruh.wav', 'loader-2', 'bruh-2')"
            title="Jouer le son de Bruh" type="button"></button>
    <a href="/fr/instant/bruh-2/" class="instant-link">Bruh &amp; <b>co</b></a>
  </div>
  <div class="instant">
    <button class="small-button" onclick="play('/media/sounds/vine-boom.mp3', 'loader-3', 'x')"></button>
    <a class="instant-link">Doublon</a>
  </div>
  <div class="instant">
    <button class="small-button" onclick="play('https://ailleurs.example/x.mp3', 'l', 'x')"></button>
    <a class="instant-link">Ailleurs</a>
  </div>
  <div class="instant">
    <button class="small-button" onclick="play('/media/sounds/sans-lien.mp3')" title="Sans lien"></button>
  </div>
</div></body></html>)html";

TEST(Myinstants, SearchReadsThePageAndSendsTheBrowserUserAgent) {
    FakeHttpServer site;
    // The target holds the query as it must be sent: outer blanks gone, the inner space as %20 and
    // é as its two UTF-8 bytes. A query encoded otherwise would miss this page and get a 404.
    site.set("/fr/search/?name=vine%20boom%20%C3%A9", {200, search_page});
    HttpClient client(myinstants_client_settings());
    auto found = myinstants_search(client, site.base(), "  vine boom é ");
    ASSERT_TRUE(found) << found.error().message;
    // Five blocks give three sounds: the third repeats the first one's file and the fourth points
    // to another host. Names come from the link's text, with tags removed and entities decoded;
    // the last block has no link, so its title is used.
    const std::vector<MyinstantsSound> expected = {
        {"Vine Boom", site.base() + "/media/sounds/vine-boom.mp3"},
        {"Bruh & co", site.base() + "/media/sounds/bruh.wav"},
        {"Sans lien", site.base() + "/media/sounds/sans-lien.mp3"},
    };
    EXPECT_EQ(*found, expected);
    ASSERT_EQ(site.seen().size(), 1u);
    EXPECT_EQ(site.seen()[0].user_agent, myinstants_client_settings().user_agent);
    // The line above compares the setting with itself as sent; the length also catches a change to
    // the setting.
    EXPECT_EQ(site.seen()[0].user_agent.size(), 111u);
}

TEST(Myinstants, AnEmptyQueryAsksNothing) {
    FakeHttpServer site;
    HttpClient client(myinstants_client_settings());
    auto found = myinstants_search(client, site.base(), "   ");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    // Blanks count as an empty query: an empty list is a success, and no request leaves.
    EXPECT_TRUE(site.seen().empty());
}

TEST(Myinstants, Failures) {
    FakeHttpServer site;
    site.set("/media/sounds/absent.mp3", {404, "no"});
    HttpClient client(myinstants_client_settings());
    // No page was set for this search, so the server answers 404.
    auto refused = myinstants_search(client, site.base(), "rien");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Recherche Myinstants impossible : le site a répondu 404.");
    struct Case {
        std::string url;
        std::string text;
    };
    // Only the first address passes the check and gets the server's 404; the others are refused
    // for a foreign host and for a path that isn't a sound's.
    const Case cases[] = {
        {site.base() + "/media/sounds/absent.mp3",
         "Téléchargement du son impossible : le site a répondu 404."},
        {"http://127.0.0.2/media/x.mp3", "Adresse de son refusée : http://127.0.0.2/media/x.mp3"},
        {site.base() + "/fr/search/", "Adresse de son refusée : " + site.base() + "/fr/search/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto downloaded = myinstants_download(client, site.base(), c.url);
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().message, c.text);
    }
    auto unreachable = myinstants_search(client, "http://127.0.0.1:1", "x");
    ASSERT_FALSE(unreachable);
    // Only the opening is compared, since the rest describes the connection failure.
    EXPECT_EQ(unreachable.error().message.rfind("Recherche Myinstants impossible : ", 0), 0u);
}

TEST(Myinstants, DownloadAndExtension) {
    FakeHttpServer site;
    site.set("/media/sounds/bruh.wav", {200, "RIFF....", "audio/wav"});
    HttpClient client(myinstants_client_settings());
    auto data = myinstants_download(client, site.base(), site.base() + "/media/sounds/bruh.wav");
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "RIFF....");
    // The extension ignores case and stops before the query; a missing or unlisted one, such as
    // m4a, becomes mp3.
    const std::pair<const char*, const char*> cases[] = {
        {"https://s/media/sounds/a.WAV", "wav"},
        {"https://s/media/sounds/a.ogg?x=1", "ogg"},
        {"https://s/media/sounds/a", "mp3"},
        {"https://s/media/sounds/a.m4a", "mp3"},
    };
    for (const auto& [url, extension] : cases) EXPECT_EQ(myinstants_extension(url), extension);
}

}  // namespace
}  // namespace brivol
