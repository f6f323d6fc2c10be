// The sticker-set search over the stand-in Telegram world, through the
// program's container: sets found with their covers, a slow earlier answer
// dropped, an install that adds a pack to an open picker at once, a failed
// install offered again, and nothing searched without a Telegram account.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "features/emoji/presentation/providers/sticker_picker_state.h"
#include "features/emoji/presentation/providers/sticker_search_notifier.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/world/signed_in_accounts.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString account = QStringLiteral("tg_777000963");
const QString phone = QStringLiteral("+15550009631");

QJsonObject set(int id, const QString &name, const QString &title, bool installed = false)
{
    return {{"id", QString::number(id)}, {"name", name}, {"title", title}, {"installed", installed},
            {"stickers", QJsonArray{QJsonObject{{"format", "webp"}, {"file", 11}, {"thumbnail", 12}},
                                    QJsonObject{{"format", "webp"}, {"file", 11}}}}};
}

QJsonObject fixture()
{
    return {{"files", QJsonArray{QJsonObject{{"id", 11}, {"name", "sticker.webp"}, {"kind", "webp"}},
                                 QJsonObject{{"id", 12}, {"name", "cover.png"}, {"kind", "png"}}}},
            {"sticker_sets", QJsonArray{set(1, "cats", "Cats"), set(2, "catfaces", "Cat faces", true), set(3, "dogs", "Dogs")}},
            {"accounts", QJsonArray{QJsonObject{{"phone", phone}, {"user", QJsonObject{{"id", 777000963}, {"first_name", "Ada"}}}}}}};
}

QList<qint64> idsOf(const QList<StickerSetPreview> &sets)
{
    QList<qint64> ids;
    for (const StickerSetPreview &set : sets)
        ids << set.id;
    return ids;
}

} // namespace

class StickerSearchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TelegramWorld> m_world;
    std::unique_ptr<ProviderContainer> m_container;
    std::shared_ptr<StickerSearchNotifier> m_search;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    WarningLog m_warnings;

    const StickerSearchState &state() const { return m_search->state(); }
    QVariant row(int at, int role) const { return m_search->results()->index(at).data(role); }
    bool available() const { return *m_container->read(stickerSetSearchAvailableProvider); }

    void signIn()
    {
        await(m_container->read(telegramClientManagerProvider)->restoreClient(telegramAccount(account)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        signedInBefore(account, phone);
    }

    void cleanupTestCase() { await(TdLibDatabaseKey::remove(account)); }

    void init()
    {
        QDir(supportDirectory() + "/emoji").removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
        m_world = std::make_unique<TelegramWorld>(fixture());
        m_world->install();
        m_container = containerOver(m_dir->filePath("ostrel_app.sqlite"));
        m_container->overrideWith(tdLibFfiProvider, [](Ref &) { return FakeTdJson::instance().binding(); });
        registerProtocols(*m_container);
        m_search = m_container->read(stickerSearchProvider);
        m_tester = std::make_unique<QAbstractItemModelTester>(m_search->results(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_warnings.clear();
    }

    void cleanup()
    {
        m_tester.reset();
        m_search.reset();
        await(m_container->read(telegramClientManagerProvider)->disposeAll());
        m_container.reset();
        m_world.reset();
    }

    // Sets whose name holds the text, the installed one marked, each cover
    // filled in once downloaded; a search without hits keeps its text, and
    // a blank one starts over.
    void findsSetsWithTheirCovers()
    {
        signIn();
        await(m_search->search("cat"));
        QCOMPARE(idsOf(state().results), QList<qint64>({1, 2}));
        QCOMPARE(state().query, QStringLiteral("cat"));
        QVERIFY(!state().isLoading);
        QCOMPARE(row(0, StickerSetListModel::TitleRole).toString(), QStringLiteral("Cats"));
        QCOMPARE(row(0, StickerSetListModel::SizeRole).toInt(), 2);
        QCOMPARE(row(0, StickerSetListModel::InstalledRole).toBool(), false);
        QCOMPARE(row(1, StickerSetListModel::InstalledRole).toBool(), true);
        const QString cover = TdLibDirectories::account(account) + "/files/cover.png";
        QTRY_COMPARE(state().results.at(1).thumbnailPath.value_or(QString()), cover);
        QCOMPARE(row(0, StickerSetListModel::ThumbnailRole).toString(), QUrl::fromLocalFile(cover).toString());

        await(m_search->search("owls"));
        QVERIFY(state().results.isEmpty());
        QCOMPARE(state().query, QStringLiteral("owls"));
        await(m_search->search("  "));
        QCOMPARE(state(), StickerSearchState{});
    }

    // A slower earlier search answers after a later one, or after the
    // field was cleared: its answer is dropped.
    void dropsAStaleAnswer()
    {
        signIn();
        m_world->delayStickerSearch("cat", 400);
        QCoro::Task<> slow = m_search->search("cat");
        await(m_search->search("dog"));
        await(std::move(slow));
        QCOMPARE(idsOf(state().results), QList<qint64>({3}));
        QCOMPARE(state().query, QStringLiteral("dog"));
        QVERIFY(!state().isLoading);

        QCoro::Task<> cleared = m_search->search("cat");
        await(m_search->search(""));
        await(std::move(cleared));
        QCOMPARE(state(), StickerSearchState{});
    }

    // The set's row shows it installing, then installed; its pack is a
    // new tab of a picker that is open meanwhile. Installing it again
    // leaves the store as it is.
    void installAddsAPackAtOnce()
    {
        signIn();
        StickerPickerState picker(*m_container);
        QTRY_COMPARE(picker.status(), StickerPickerStatus::Ready);
        QCOMPARE(picker.packCount(), 0);
        await(m_search->search("dogs"));
        m_world->setDownloadDelay(100);
        QCoro::Task<> installing = m_search->installPack(state().results.first());
        QVERIFY(state().installingIds.contains(3));
        QVERIFY(row(0, StickerSetListModel::InstallingRole).toBool());
        await(std::move(installing));

        QVERIFY(m_world->isStickerSetInstalled(3));
        QVERIFY(state().results.first().isInstalled);
        QVERIFY(state().installingIds.isEmpty());
        QTRY_COMPARE(picker.packCount(), 1);
        picker.setSelectedIndex(0);
        QCOMPARE(picker.selectedPackName(), QStringLiteral("Dogs"));
        QTRY_COMPARE(picker.packEmojis()->rowCount(), 2);

        await(m_search->installPack(state().results.first()));
        QCOMPARE(picker.packCount(), 1);
        QCOMPARE(picker.packEmojis()->rowCount(), 2);
    }

    // A refused install brings the Install button back and is logged; no
    // pack is made.
    void aFailedInstallCanBeTriedAgain()
    {
        signIn();
        await(m_search->search("dogs"));
        m_world->failRequests("changeStickerSet", 400, "STICKERSET_INVALID");
        await(m_search->installPack(state().results.first()));
        QVERIFY(!state().results.first().isInstalled);
        QVERIFY(state().installingIds.isEmpty());
        QVERIFY(m_warnings.contains("Failed to install sticker pack dogs: "));
        QVERIFY(await(m_container->read(emojiRepositoryProvider)->getAllPacks()).empty());
    }

    // Without a Telegram account the explore tab is not offered, a search
    // only ends its loading and an install does nothing; an account that
    // signs in offers it.
    void nothingWithoutATelegramAccount()
    {
        QVERIFY(!available());
        m_container->read(telegramClientManagerProvider);
        QCoreApplication::processEvents();
        QVERIFY(!available());
        await(m_search->search("cat"));
        QCOMPARE(state().query, QStringLiteral("cat"));
        QVERIFY(!state().isLoading);
        QVERIFY(state().results.isEmpty());
        await(m_search->installPack(StickerSetPreview{3, "dogs", "Dogs", false, std::nullopt, std::nullopt, 2}));
        QVERIFY(m_world->requestsOf("changeStickerSet").isEmpty());

        signIn();
        QTRY_VERIFY(available());
    }

    // The program's start-up imports a stored account's installed sets 5
    // seconds after its client is ready.
    void startUpImportsTheInstalledSets()
    {
        await(m_container->read(accountRepositoryProvider)->saveAccount(telegramAccount(account)));
        QElapsedTimer sinceStart;
        sinceStart.start();
        const auto initialization = m_container->read(appInitializationProvider);
        QTRY_VERIFY(!initialization->isLoading());
        QVERIFY(initialization->hasData());
        const std::shared_ptr<EmojiRepository> repository = m_container->read(emojiRepositoryProvider);
        QTRY_VERIFY_WITH_TIMEOUT(await(repository->getPackBySourceId("telegram", "catfaces", account)), 20000);
        QVERIFY(sinceStart.elapsed() >= 5000);
        QCOMPARE(await(repository->getAllPacks()).size(), size_t(1));
    }
};

QTEST_MAIN(StickerSearchTest)
#include "tst_sticker_search.moc"
