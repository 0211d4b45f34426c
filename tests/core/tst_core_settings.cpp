// Configuration: the two preferences in settings.ini, the timing table that tests
// shrink, and the cloud addresses that the environment may override.
#include "AppPaths.h"
#include "CloudAddresses.h"
#include "LogRecorder.h"
#include "LocalSettings.h"
#include "SimProcess.h"
#include "Timings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        QCOMPARE(AppPaths::settingsFilePath(), m_home.path() + QStringLiteral("/Tamo/settings.ini"));
    }

    void init()
    {
        QFile::remove(AppPaths::settingsFilePath());
    }

    void keysAreTheFileFormatsNames()
    {
        // Written as the application writes it, read back as an older run left it.
        LocalSettings::setShowHelpTip(false);
        LocalSettings::setDefaultLocation(QStringLiteral("Hall 3, Stand B"));
        QFile file(AppPaths::settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ini = file.readAll();
        QVERIFY2(ini.contains("[General]") && ini.contains("ShowHelpTip=false") && ini.contains("DefaultLocation="),
                 ini.constData());
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nDefaultLocation=Dock 7\nShowHelpTip=false\n");
        file.close();
        QCOMPARE(LocalSettings::defaultLocation(), QStringLiteral("Dock 7"));
        QCOMPARE(LocalSettings::showHelpTip(), false);
        QVERIFY(QFile::remove(AppPaths::settingsFilePath()));
        QCOMPARE(LocalSettings::showHelpTip(), true); // a lost file means the defaults
        QCOMPARE(LocalSettings::defaultLocation(), QString());
    }

    void timingsShrinkAndComeBack()
    {
        Timings::setScale(0.001);
        QCOMPARE(Timings::ms(Timings::CommandWait), 8);
        QCOMPARE(Timings::ms(Timings::ReadLogDelay), 1); // never rounded down to "no wait"
        Timings::set(Timings::CommandWait, 250);
        Timings::setScale(-1.0); // ignored
        QCOMPARE(Timings::ms(Timings::CommandWait), 250);
        Timings::restoreDefaults();
        for (int i = 0; i < Timings::Count; ++i) {
            const auto id = static_cast<Timings::Id>(i);
            QCOMPARE(Timings::ms(id), Timings::defaultMs(id));
        }
        QCOMPARE(Timings::ms(Timings::CommandWait), 8000);
    }

    void cloudAddressesFromTheEnvironmentAreShownInTheLog_data()
    {
        QTest::addColumn<QByteArray>("api");    // TAMO_API_URL
        QTest::addColumn<QByteArray>("portal"); // TAMO_PORTAL_URL
        QTest::addColumn<QString>("apiUsed");
        QTest::addColumn<QString>("portalUsed");
        QTest::addColumn<QStringList>("logged");
        // Both over https: the password goes to one, the "Forgot password" link opens the other.
        QTest::newRow("built in") << QByteArray() << QByteArray() << "https://api.tamo-cloud.example/api/v1/"
                                  << "https://business.tamo-cloud.example" << QStringList();
        QTest::newRow("both set, slashes evened out")
            << QByteArray("http://127.0.0.1:9/api/v1") << QByteArray("http://portal.test/")
            << "http://127.0.0.1:9/api/v1/" << "http://portal.test"
            << QStringList{"info: Cloud API address taken from TAMO_API_URL: http://127.0.0.1:9/api/v1/",
                           "info: Business portal address taken from TAMO_PORTAL_URL: http://portal.test"};
        QTest::newRow("credentials in the address stay out of the log")
            << QByteArray("https://op:Secret-9@cloud.test/api/v1/") << QByteArray()
            << "https://op:Secret-9@cloud.test/api/v1/" << QString::fromLatin1(CloudAddresses::kPortalUrl)
            << QStringList{"info: Cloud API address taken from TAMO_API_URL: https://cloud.test/api/v1/"};
    }

    void cloudAddressesFromTheEnvironmentAreShownInTheLog()
    {
        QFETCH(QByteArray, api);
        QFETCH(QByteArray, portal);
        QFETCH(QString, apiUsed);
        QFETCH(QString, portalUsed);
        QFETCH(QStringList, logged);
        qputenv("TAMO_API_URL", api);
        qputenv("TAMO_PORTAL_URL", portal);
        QCOMPARE(CloudAddresses::apiBaseUrl(), apiUsed);
        QCOMPARE(CloudAddresses::portalUrl(), portalUsed);
        LogRecorder log;
        CloudAddresses::logEnvironmentOverrides();
        QCOMPARE(log.lines(), logged);
        qunsetenv("TAMO_API_URL");
        qunsetenv("TAMO_PORTAL_URL");
    }

    void timingsScaleForChildProcesses()
    {
        const ToolRun child = runTool(QStringLiteral(TAMO_TIMINGS_PROBE), {"CommandWait"}, {"TAMO_TIMING_SCALE=0.01"});
        QCOMPARE(child.out.trimmed(), QByteArray("80"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_core_settings.moc"
