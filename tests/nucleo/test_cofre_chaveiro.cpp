// ctest-labels: nucleo chaveiro
// The vault against a real Secret Service: gnome-keyring on a private D-Bus session bus,
// unlocked with a fresh keyring in a temporary HOME.
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Another run of this program doing one vault operation ("gravar", "ler", "apagar") and
// printing what it read ("<nada>" for nothing).
QString noutroProcesso(const QString& operacao, const QString& nome, const QString& valor = {}) {
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TV_COFRE_OPERACAO"_s, operacao);
    env.insert(u"TV_COFRE_NOME"_s, nome);
    env.insert(u"TV_COFRE_VALOR"_s, valor);
    filho.setProcessEnvironment(env);
    filho.start(QCoreApplication::applicationFilePath(), {});
    if (!filho.waitForFinished(60000)) {
        filho.kill();
        filho.waitForFinished();
        return u"<sem fim>"_s;
    }
    return QString::fromUtf8(filho.readAllStandardOutput()).trimmed() +
           (filho.exitCode() == 0 ? QString()
                                  : u" <saiu com %1: %2>"_s.arg(filho.exitCode())
                                        .arg(QString::fromUtf8(filho.readAllStandardError())));
}

} // namespace

class TestCofreChaveiro : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void segredoAtravessaProcessosEApagaDeVerdade();

private:
    // Starts a session bus and an unlocked gnome-keyring on it. Gives "" when it is up, else
    // what went wrong.
    QString subirChaveiro();

    std::unique_ptr<AmbienteTeste> m_amb;
    QProcess m_barramento;
    QProcess m_chaveiro;
};

void TestCofreChaveiro::init() {
    m_amb = std::make_unique<AmbienteTeste>();
}

void TestCofreChaveiro::cleanup() {
    for (QProcess* p : {&m_chaveiro, &m_barramento}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }
    m_amb.reset();
}

QString TestCofreChaveiro::subirChaveiro() {
    const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    const QString gnome = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);

    // Set before the bus starts: services it activates inherit its environment.
    m_amb->definir("XDG_RUNTIME_DIR", m_amb->raiz());
    m_amb->definir("XDG_CURRENT_DESKTOP", u"GNOME"_s);
    // A private bus on a socket inside the test's folder; no user's session is touched.
    const QString endereco = u"unix:path="_s + m_amb->raiz() + u"/barramento"_s;
    m_barramento.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_barramento.start(
        dbus, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + endereco});
    if (!m_barramento.waitForStarted(10000) ||
        !esperarAte([&] { return QFile::exists(m_amb->raiz() + u"/barramento"_s); }, 20000))
        return u"dbus-daemon did not start: "_s + QString::fromLocal8Bit(m_barramento.readAll());
    m_amb->definir("DBUS_SESSION_BUS_ADDRESS", endereco);

    // --unlock reads the password on standard input and creates the login keyring with it.
    m_chaveiro.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_chaveiro.setProcessChannelMode(QProcess::MergedChannels);
    m_chaveiro.start(gnome, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    if (!m_chaveiro.waitForStarted(10000))
        return u"gnome-keyring-daemon did not start"_s;
    m_chaveiro.write("senha-do-chaveiro-de-teste");
    m_chaveiro.closeWriteChannel();
    // Ask nothing of the bus before the login keyring exists: a request would have the bus
    // start a second, locked daemon in its place.
    if (!esperarAte(
            [&] { return QFile::exists(m_amb->raiz() + u"/dados/keyrings/login.keyring"_s); },
            30000))
        return u"no login keyring: "_s + QString::fromLocal8Bit(m_chaveiro.readAll());
    return QString();
}

void TestCofreChaveiro::segredoAtravessaProcessosEApagaDeVerdade() {
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    TV_EXIGIR(Componentes::falta(u"gnome-keyring-daemon"_s, u"gnome-keyring"_s));
    const QString subiu = subirChaveiro();
    QVERIFY2(subiu.isEmpty(), qPrintable(subiu));
    const QString nome = u"sessao_real"_s;
    const QString segredo = u"s3gr3do-no-chaveiro-%1"_s.arg(QCoreApplication::applicationPid());

    QString escrita;
    const bool gravou = esperarAte(
        [&] {
            escrita = noutroProcesso(u"gravar"_s, nome, segredo);
            return escrita == u"ok"_s;
        },
        30000);
    QVERIFY2(gravou, qPrintable(u"the keychain refused the write: "_s + escrita + u"\nkeyring: "_s +
                                QString::fromLocal8Bit(m_chaveiro.readAll())));

    QCOMPARE(noutroProcesso(u"ler"_s, nome), segredo);
    QCOMPARE(arquivoQueContem(m_amb->raiz(), segredo.toUtf8()), QString()); // encrypted at rest

    QCOMPARE(noutroProcesso(u"apagar"_s, nome), u"ok"_s);
    QCOMPARE(noutroProcesso(u"ler"_s, nome), u"<nada>"_s);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TV_COFRE_OPERACAO")) {
        const QString operacao = qEnvironmentVariable("TV_COFRE_OPERACAO");
        const QString nome = qEnvironmentVariable("TV_COFRE_NOME");
        if (operacao == u"gravar"_s) {
            QCoro::waitFor(Cofre::gravar(nome, qEnvironmentVariable("TV_COFRE_VALOR")));
            // A refused write keeps the value in memory only: that is a failure here.
            std::printf("%s\n", Cofre::volatil() ? qPrintable(Cofre::ultimoErro()->texto()) : "ok");
        } else if (operacao == u"apagar"_s) {
            QCoro::waitFor(Cofre::apagar(nome));
            std::printf("ok\n");
        } else {
            const auto valor = QCoro::waitFor(Cofre::ler(nome));
            std::printf("%s\n", valor ? qPrintable(*valor) : "<nada>");
        }
        return 0;
    }
    TestCofreChaveiro teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "test_cofre_chaveiro.moc"
