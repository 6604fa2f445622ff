/*
 * Runs a real headless Chromium for tests and evaluates expressions inside the application's
 * extension. iniciar installs the bridge and extension and launches the browser, which leaves its
 * debugging port in a file of the profile; naExtensao reads that file, finds the extension's
 * service worker and talks to it over a WebSocket. The destructor kills the browser's process
 * group and then the bridge hosts, found by scanning /proc. The effective PATH it sets is shared
 * by the whole process, so two of these objects must not overlap.
 */
#include "support/chromium_teste.h"

#include "agente/navegador/navegador.h"
#include "base/pastas.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QWebSocket>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<FilhoSozinho> chromiumNoEndereco(const QString& perfil, const QUrl& endereco) {
    QStringList argumentos{u"--headless"_s,
                           u"--user-data-dir="_s + perfil,
                           u"--no-first-run"_s,
                           u"--no-default-browser-check"_s,
                           u"--disable-gpu"_s,
                           u"--disable-extensions"_s,
                           u"--disable-sync"_s,
                           u"--disable-background-networking"_s,
                           u"--disable-component-update"_s,
                           u"--disable-default-apps"_s,
                           u"--password-store=basic"_s};
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0)
        argumentos << u"--no-sandbox"_s;
    // The address goes last, as the one argument that is not a switch.
    argumentos << endereco.toString();
    return std::make_unique<FilhoSozinho>(u"/usr/bin/chromium"_s, argumentos);
}

QString ChromiumDeTeste::faltando() {
    if (const QString falta = Componentes::falta(u"chromium"_s); !falta.isEmpty())
        return falta;
    return Componentes::falta(u"node"_s, u"nodejs"_s);
}

ChromiumDeTeste::ChromiumDeTeste(AmbienteTeste& amb)
    : m_chromium(QStandardPaths::findExecutable(u"chromium"_s)),
      m_node(QStandardPaths::findExecutable(u"node"_s)),
      m_perfil(amb.casa() + u"/.config/chromium"_s) {
    Guardar::fechar();
    Analytics::fechar();
    const QString bin = amb.raiz() + u"/bin"_s;
    QDir().mkpath(bin);
    // This folder holds nothing but the link, so a lookup through the effective PATH finds node
    // and no other program of the machine.
    QFile::link(m_node, bin + u"/node"_s);
    AutoCura::pathEfetivo = bin;
    m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before the browser is executed. setpgid(0, 0) makes the child leader of a
    // new group whose id is its own pid, which is why the process id can later serve as the group
    // id.
    m_p.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ChromiumDeTeste::~ChromiumDeTeste() {
    if (m_p.state() != QProcess::NotRunning) {
        // Only the browser's own group: it leads it (setpgid), and it is never ours.
        if (m_grupo > 1 && m_grupo != ::getpgrp())
            ::kill(-pid_t(m_grupo), SIGKILL);
        // Collects the killed browser before the scan below looks for hosts that outlived it.
        m_p.waitForFinished(10000);
    }
    // The group signal reaches only processes still in that group, so hosts are also looked up by
    // command line.
    for (qint64 pid : hosts())
        ::kill(pid_t(pid), SIGKILL);
    AutoCura::pathEfetivo.reset();
    Analytics::fechar();
    Guardar::fechar();
}

QStringList ChromiumDeTeste::iniciar(const QString& endereco) {
    aguardar(Ambiente::conferir());
    QDir().mkpath(m_perfil);
    // The bridge and the extension are written before the launch because the browser reads the
    // --load-extension folder as it starts. Port 0 among the arguments below lets it choose a free
    // debugging port, so parallel runs do not collide.
    const QStringList navegadores = aguardar(Navegador::instalarPonte());
    const QString extensao = aguardar(Navegador::gravarExtensao());
    QStringList args{u"--headless"_s,
                     u"--disable-gpu"_s,
                     u"--no-first-run"_s,
                     u"--no-default-browser-check"_s,
                     u"--remote-debugging-port=0"_s,
                     u"--user-data-dir="_s + m_perfil,
                     u"--load-extension="_s + extensao,
                     endereco};
    // The sandbox refuses to run as root.
    if (::geteuid() == 0)
        args.prepend(u"--no-sandbox"_s);
    m_p.start(m_chromium, args);
    if (!m_p.waitForStarted(30000))
        return {};
    // The pid is known only once the process has started. Until then the group stays 0, and the
    // destructor's check for a value above 1 keeps it from signalling anything.
    m_grupo = m_p.processId();
    return navegadores;
}

QString ChromiumDeTeste::ponte() const {
    return pastaSuporteDoApp() + u"/navegador/ponte.cjs"_s;
}

QList<qint64> ChromiumDeTeste::hosts() const {
    const QByteArray alvo = ponte().toUtf8();
    QList<qint64> pids;
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numero = false;
        // /proc also lists names such as "self" and "sys"; only entries that parse as a number,
        // such as "1234", are processes.
        const qint64 pid = it.fileName().toLongLong(&numero);
        if (!numero)
            continue;
        // Zombies have no command line.
        QFile f(it.filePath() + u"/cmdline"_s);
        // Arguments in cmdline are separated by zero bytes, so the script's path must equal a
        // whole argument, not just appear within one. A process that ends during the scan fails to
        // open and is skipped.
        if (f.open(QIODevice::ReadOnly) && f.readAll().split('\0').contains(alvo))
            pids << pid;
    }
    return pids;
}

namespace {

// The service worker of our extension among the browser's debugging targets.
QString depuradorDaExtensao(int porta, QString& erro) {
    QNetworkAccessManager rede;
    QNetworkRequest pedido(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(porta)));
    pedido.setTransferTimeout(10000);
    QNetworkReply* r = rede.get(pedido);
    esperarAte([r] { return r->isFinished(); }, 15000);
    const QByteArray corpo = r->readAll();
    erro = r->errorString();
    // The body and error text are already copied out, so the reply can go before the targets are
    // parsed.
    delete r;
    const QString origem = u"chrome-extension://"_s + Navegador::idsDaExtensao.first() + u'/';
    for (const QJsonValue& alvo : QJsonDocument::fromJson(corpo).array()) {
        if (alvo[u"type"_s].toString() == u"service_worker"_s &&
            alvo[u"url"_s].toString().startsWith(origem))
            return alvo[u"webSocketDebuggerUrl"_s].toString();
    }
    erro = u"no service worker of the extension among: "_s + QString::fromUtf8(corpo.left(2000));
    return {};
}

} // namespace

// Each call makes one complete exchange: port, worker address, connection, a single
// Runtime.evaluate and its answer. qFail only records the failure and does not leave the function,
// hence the explicit return after each one.
QJsonValue ChromiumDeTeste::naExtensao(const QString& expressao) {
    const QString arquivoDaPorta = m_perfil + u"/DevToolsActivePort"_s;
    if (!esperarAte([&] { return QFileInfo::exists(arquivoDaPorta); }, 60000)) {
        QTest::qFail("the browser wrote no DevToolsActivePort", __FILE__, __LINE__);
        return {};
    }
    // The port is the file's first line: "40123" followed by a line with a path gives 40123.
    const int porta = lerArquivo(arquivoDaPorta).split('\n').first().toInt();
    QString erro;
    // The service worker may be between two lives: ask again for a while.
    esperarAte(
        [&] {
            // Looked up again on every call, so a worker that was restarted is reached at its new
            // address.
            m_depurador = depuradorDaExtensao(porta, erro);
            return !m_depurador.isEmpty();
        },
        60000);
    if (m_depurador.isEmpty()) {
        QTest::qFail(qPrintable(erro), __FILE__, __LINE__);
        return {};
    }

    QWebSocket ws;
    std::optional<QJsonObject> resposta;
    // Messages without an id, such as protocol events, read as 0 and are ignored. The socket
    // serves one request, so the fixed id 1 is enough.
    QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws, [&](const QString& texto) {
        const QJsonObject msg = QJsonDocument::fromJson(texto.toUtf8()).object();
        if (msg.value(u"id"_s).toInt() == 1)
            resposta = msg;
    });
    ws.open(QUrl(m_depurador));
    if (!esperarAte([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 15000)) {
        QTest::qFail(qPrintable(u"debugger connection: "_s + ws.errorString()), __FILE__, __LINE__);
        return {};
    }
    // returnByValue brings objects back as JSON; otherwise the answer would carry only a reference
    // to an object in the browser.
    const QJsonObject params{
        {u"expression"_s, expressao}, {u"awaitPromise"_s, true}, {u"returnByValue"_s, true}};
    ws.sendTextMessage(QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{u"id"_s, 1}, {u"method"_s, u"Runtime.evaluate"_s}, {u"params"_s, params}})
            .toJson(QJsonDocument::Compact)));
    esperarAte([&] { return resposta.has_value(); }, 30000);
    ws.close();
    // Two nested fields are called "result": the outer is the protocol's answer, the inner the
    // evaluated value. In {"id":1,"result":{"result":{"type":"number","value":3}}} the call gives
    // 3.
    const QJsonObject resultado = resposta.value_or(QJsonObject{})[u"result"_s].toObject();
    // Covers three failures: no answer in time, an exception thrown by the expression (inside the
    // result), and a request the protocol refused (a top-level error).
    if (!resposta || resultado.contains(u"exceptionDetails"_s) || resposta->contains(u"error"_s)) {
        QTest::qFail(qPrintable(u"evaluating in the extension: "_s +
                                QString::fromUtf8(QJsonDocument(resposta.value_or(QJsonObject{}))
                                                      .toJson(QJsonDocument::Compact))),
                     __FILE__, __LINE__);
        return {};
    }
    // An expression that evaluates to undefined has no "value", so it looks the same as a failure;
    // only the recorded test failure tells them apart.
    return resultado[u"result"_s][u"value"_s];
}
