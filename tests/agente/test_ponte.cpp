// ctest-labels: navegador
// The bridge host program as the browser and the desktop app see it: started through the
// installed launcher, framed messages on stdio, the announced loopback port.
#include "agente/navegador/navegador.h"
#include "base/diagnostico.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compact output holds no raw line breaks, since JSON escapes them inside strings. Cliente relies
// on this when it ends each message with a newline.
QByteArray compacto(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The host as the browser runs it, with the test in the extension's place.
class Ponte {
public:
    explicit Ponte(const QString& lancador) {
        // The host gets a process group of its own, so a signal sent to the test's group, such as
        // Ctrl-C in a terminal, does not reach it directly.
        m_p.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // The second argument stands in for the extension origin that Chromium passes to a native
        // messaging host. The id list must not be empty, because first() is taken without a check.
        m_p.start(u"/bin/sh"_s,
                  {lancador, u"chrome-extension://"_s + Navegador::idsDaExtensao.first() + u'/'});
    }
    // SIGKILL gives the host no chance to clean up, so a test about an orderly exit has to end the
    // process itself before this runs.
    ~Ponte() {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    QProcess& processo() { return m_p; }

    // Each frame is a 4-byte little-endian length followed by the JSON bytes. For
    // {"id":9,"tipo":"painel"}, which is 24 bytes long, the header is 18 00 00 00 in hex.
    void enviar(const QJsonObject& msg) {
        const QByteArray corpo = compacto(msg);
        QByteArray cabeca(4, '\0');
        qToLittleEndian<quint32>(corpo.size(), cabeca.data());
        m_p.write(cabeca + corpo);
        m_p.waitForBytesWritten(2000);
    }

    // The next framed message from the host, or an empty object after `ms`.
    QJsonObject receber(int ms = 5000) {
        QDeadlineTimer prazo(ms);
        for (;;) {
            // The buffer is tried before any wait. When one read brings two frames, the second
            // stays in m_buf and the next call returns it at once.
            if (m_buf.size() >= 4) {
                const quint32 n = qFromLittleEndian<quint32>(m_buf.constData());
                // An incomplete frame stays in the buffer until the rest arrives. Widening n to
                // qsizetype keeps the sum from wrapping in 32 bits.
                if (m_buf.size() >= 4 + qsizetype(n)) {
                    const QByteArray corpo = m_buf.mid(4, n);
                    m_buf.remove(0, 4 + n);
                    return QJsonDocument::fromJson(corpo).object();
                }
            }
            // This check follows the parsing, so a frame completed by the last read is still
            // returned even if the host has exited or the time has run out. A dead host ends the
            // wait early.
            if (prazo.hasExpired() || m_p.state() == QProcess::NotRunning)
                return {};
            m_p.waitForReadyRead(50);
            m_buf += m_p.readAllStandardOutput();
        }
    }

private:
    QProcess m_p;
    QByteArray m_buf;
};

// One client of the loopback side, as the desktop app speaks to it.
class Cliente {
public:
    // Blocks for up to 3 seconds and reports nothing on failure; conectado() tells whether the
    // connection was made.
    explicit Cliente(int porta) {
        m_s.connectToHost(u"127.0.0.1"_s, quint16(porta));
        m_s.waitForConnected(3000);
    }
    bool conectado() const { return m_s.state() == QAbstractSocket::ConnectedState; }
    void escrever(const QJsonObject& msg) {
        m_s.write(compacto(msg) + '\n');
        m_s.flush();
    }
    // The reply is simply the next line, not one matched by id, so no earlier answer may still be
    // pending on this socket.
    QJsonObject pedir(const QJsonObject& msg, int ms = 5000) {
        escrever(msg);
        return ler(ms);
    }
    // The next line, or an empty object after `ms`.
    QJsonObject ler(int ms = 5000) {
        QDeadlineTimer prazo(ms);
        while (!m_s.canReadLine() && !prazo.hasExpired() &&
               m_s.state() == QAbstractSocket::ConnectedState)
            m_s.waitForReadyRead(50);
        // Asked again because the loop also ends on disconnection: a reply sent just before the
        // host closed the socket is still readable then.
        if (!m_s.canReadLine())
            return {};
        return QJsonDocument::fromJson(m_s.readLine()).object();
    }
    // A socket that never connected is also in UnconnectedState and gives true, so callers first
    // need proof of a connection, such as conectado() or a reply.
    bool fechadoPeloOutroLado(int ms = 3000) {
        QDeadlineTimer prazo(ms);
        while (m_s.state() == QAbstractSocket::ConnectedState && !prazo.hasExpired())
            m_s.waitForDisconnected(50);
        return m_s.state() == QAbstractSocket::UnconnectedState;
    }

private:
    QTcpSocket m_s;
};

} // namespace

// init() and cleanup() surround each test, so each one starts with its own temporary environment,
// installed launcher and running host.
class TestPonte : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void anunciaComTokenPrivado();
    void semExtensaoSoOEstado();
    void comandosVaoEVoltamDaExtensao();
    void painelLidoParaAExtensao();
    void saidaApagaSoOProprioAnuncio();

private:
    // Read from disk on each call, so after a restart it gives the port and token of the host now
    // announced.
    QJsonObject anuncio() const { return QJsonDocument::fromJson(lerArquivo(m_arquivo)).object(); }
    QJsonObject apresentar(Cliente& c) const {
        return c.pedir({{u"id"_s, 1}, {u"token"_s, anuncio().value(u"token"_s)}});
    }
    // The file is checked right after the "pronta" message with no further wait, so the host must
    // announce itself before sending it. On a restart the new process starts before the old Ponte
    // is destroyed, so the old host should have finished by then.
    bool iniciar() {
        m_ponte = std::make_unique<Ponte>(m_lancador);
        const QJsonObject pronta = m_ponte->receber();
        return pronta.value(u"tipo"_s).toString() == u"pronta"_s && QFileInfo::exists(m_arquivo);
    }

    QString m_node;
    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<Ponte> m_ponte;
    QString m_lancador;
    QString m_arquivo;
};

void TestPonte::initTestCase() {
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    m_node = QStandardPaths::findExecutable(u"node"_s);
}

void TestPonte::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    const QString bin = m_amb->raiz() + u"/bin"_s;
    QDir().mkpath(bin);
    QVERIFY(QFile::link(m_node, bin + u"/node"_s));
    // Set before the two calls below so that they run with the directory holding the node link as
    // the effective path.
    AutoCura::pathEfetivo = bin;
    aguardar(Ambiente::conferir());
    aguardar(Navegador::instalarPonte());
    m_lancador = pastaSuporteDoApp() + u"/navegador/ponte.sh"_s;
    m_arquivo = m_amb->casa() + u"/.tolvendo/navegador.json"_s;
    QVERIFY(iniciar());
}

void TestPonte::cleanup() {
    // The host goes first, while its home still exists. pathEfetivo is global and would otherwise
    // carry this test's directory into the next one.
    m_ponte.reset();
    AutoCura::pathEfetivo.reset();
    m_amb.reset();
}

void TestPonte::anunciaComTokenPrivado() {
    const QJsonObject a = anuncio();
    QVERIFY(a.value(u"porta"_s).toInt() > 0);
    QVERIFY(a.value(u"token"_s).toString().size() >= 32);
    const auto alheios = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masking leaves out the owner's bits: mode 0600 gives an empty set and passes, while 0640
    // leaves ReadGroup and fails.
    QCOMPARE(QFileInfo(m_arquivo).permissions() & alheios, QFileDevice::Permissions{});

    Cliente errado(a.value(u"porta"_s).toInt());
    QVERIFY(errado.conectado());
    const QJsonObject r = errado.pedir({{u"id"_s, 1}, {u"token"_s, u"outro"_s}});
    QCOMPARE(r.value(u"ok"_s), QJsonValue(false));
    QVERIFY(errado.fechadoPeloOutroLado());

    // A command before the handshake is no handshake either.
    Cliente apressado(a.value(u"porta"_s).toInt());
    // A timeout fails here too, because a missing "ok" is an undefined value, which does not equal
    // false.
    QCOMPARE(apressado.pedir({{u"id"_s, 2}, {u"cmd"_s, u"estado"_s}}).value(u"ok"_s),
             QJsonValue(false));
    QVERIFY(apressado.fechadoPeloOutroLado());
}

void TestPonte::semExtensaoSoOEstado() {
    Cliente c(anuncio().value(u"porta"_s).toInt());
    QCOMPARE(apresentar(c).value(u"ok"_s), QJsonValue(true));
    // No "ola" has been sent in this test, so the host must answer by itself, while "marcar" below
    // needs the extension and is refused.
    const QJsonObject estado =
        c.pedir({{u"id"_s, 2}, {u"cmd"_s, u"estado"_s}, {u"args"_s, QJsonObject{}}});
    QCOMPARE(estado.value(u"ok"_s), QJsonValue(true));
    QCOMPARE(estado.value(u"resultado"_s).toObject(), (QJsonObject{{u"conectado"_s, false}}));
    const QJsonObject marcar = c.pedir(
        {{u"id"_s, 2}, {u"cmd"_s, u"marcar"_s}, {u"args"_s, QJsonObject{{u"pronto"_s, true}}}});
    QCOMPARE(marcar.value(u"ok"_s), QJsonValue(false));
    QCOMPARE(marcar.value(u"erro"_s).toString(), u"sem_extensao"_s);
}

void TestPonte::comandosVaoEVoltamDaExtensao() {
    m_ponte->enviar({{u"tipo"_s, u"ola"_s},
                     {u"versao"_s, u"1.0.0"_s},
                     {u"pausado"_s, true},
                     {u"seguir"_s, true},
                     {u"seguiuEm"_s, 1700000000123.0}});
    Cliente c(anuncio().value(u"porta"_s).toInt());
    QCOMPARE(apresentar(c).value(u"ok"_s), QJsonValue(true));
    QJsonObject estado;
    // The hello travels by stdin and the question by socket, so the first answers may still say
    // false. Asking repeats for up to 2 seconds, and the last answer becomes the failure text.
    TV_ESPERAR((estado = c.pedir({{u"id"_s, 2}, {u"cmd"_s, u"estado"_s}}))
                       .value(u"resultado"_s)[u"conectado"_s] == QJsonValue(true),
               2000, QString::fromUtf8(compacto(estado)));
    QCOMPARE(estado.value(u"resultado"_s)[u"extensao"_s].toObject(),
             (QJsonObject{{u"pausado"_s, true},
                          {u"seguir"_s, true},
                          {u"seguiuEm"_s, 1700000000123.0},
                          {u"versao"_s, u"1.0.0"_s}}));

    // A command goes to the extension with the host's own id and comes back with ours.
    c.escrever(
        {{u"id"_s, 3}, {u"cmd"_s, u"marcar"_s}, {u"args"_s, QJsonObject{{u"pronto"_s, true}}}});
    // The test plays both ends, hence escrever() rather than pedir(), which would block waiting
    // for a reply that the test itself has yet to send.
    const QJsonObject comando = m_ponte->receber();
    QCOMPARE(comando.value(u"tipo"_s).toString(), u"comando"_s);
    QCOMPARE(comando.value(u"cmd"_s).toString(), u"marcar"_s);
    QCOMPARE(comando.value(u"args"_s).toObject(), (QJsonObject{{u"pronto"_s, true}}));
    m_ponte->enviar({{u"tipo"_s, u"resposta"_s},
                     {u"id"_s, comando.value(u"id"_s)},
                     {u"ok"_s, true},
                     {u"resultado"_s, QJsonObject{{u"grupo"_s, 7}}}});
    QCOMPARE(c.ler(),
             (QJsonObject{
                 {u"id"_s, 3}, {u"ok"_s, true}, {u"resultado"_s, QJsonObject{{u"grupo"_s, 7}}}}));

    // The extension's refusal reaches the caller as the command's error.
    Cliente d(anuncio().value(u"porta"_s).toInt());
    QCOMPARE(apresentar(d).value(u"ok"_s), QJsonValue(true));
    d.escrever(
        {{u"id"_s, 5}, {u"cmd"_s, u"abrir"_s}, {u"args"_s, QJsonObject{{u"url"_s, u"x"_s}}}});
    // The first client is still connected, so this also shows that the answer goes back to the
    // client that asked.
    const QJsonObject abrir = m_ponte->receber();
    QCOMPARE(abrir.value(u"cmd"_s).toString(), u"abrir"_s);
    m_ponte->enviar({{u"tipo"_s, u"resposta"_s},
                     {u"id"_s, abrir.value(u"id"_s)},
                     {u"ok"_s, false},
                     {u"erro"_s, u"pausado"_s}});
    const QJsonObject recusa = d.ler();
    QCOMPARE(recusa, (QJsonObject{{u"id"_s, 5}, {u"ok"_s, false}, {u"erro"_s, u"pausado"_s}}));
}

void TestPonte::painelLidoParaAExtensao() {
    const QString painel = m_amb->casa() + u"/.tolvendo/painel.json"_s;
    // Written while the host is already running, and removed before the second request, so both
    // answers depend on the host reading the file when asked rather than at startup.
    escreverArquivo(painel, R"({"porta":4321,"token":"abcdefghij0123456789"})");
    m_ponte->enviar({{u"tipo"_s, u"painel"_s}, {u"id"_s, 9}});
    QCOMPARE(m_ponte->receber(), (QJsonObject{{u"tipo"_s, u"painel"_s},
                                              {u"id"_s, 9},
                                              {u"porta"_s, 4321},
                                              {u"token"_s, u"abcdefghij0123456789"_s}}));
    QFile::remove(painel);
    m_ponte->enviar({{u"tipo"_s, u"painel"_s}, {u"id"_s, 10}});
    QCOMPARE(m_ponte->receber(),
             (QJsonObject{{u"tipo"_s, u"painel"_s}, {u"id"_s, 10}, {u"erro"_s, u"sem_painel"_s}}));
}

void TestPonte::saidaApagaSoOProprioAnuncio() {
    // The browser closing the extension's port ends the host and its announcement.
    m_ponte->processo().closeWriteChannel();
    QVERIFY(m_ponte->processo().waitForFinished(5000));
    QVERIFY(!QFileInfo::exists(m_arquivo));

    // A host whose announcement another host replaced leaves the newer one alone.
    QVERIFY(iniciar());
    // Overwriting the file imitates a newer host. The comparison after the exit is on the full
    // contents, so a rewritten file would fail as well as a deleted one.
    escreverArquivo(m_arquivo, R"({"porta":1,"token":"de outro"})");
    m_ponte->processo().terminate();
    QVERIFY(m_ponte->processo().waitForFinished(5000));
    QCOMPARE(lerArquivo(m_arquivo), R"({"porta":1,"token":"de outro"})");
}

QTEST_GUILESS_MAIN(TestPonte)
#include "test_ponte.moc"
