// The streamed turn through a bare reader, the protocol client and the engine.
#include "casos.h"
#include "medidas.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "base/assincrono.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QStringList argumentosDoFalso(int pedacos) {
    return {scriptDoAgenteEmFluxo(), QString::number(pedacos)};
}

QByteArray pedido(int id, const QString& metodo, const QJsonObject& params) {
    return QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                     {u"id"_s, id},
                                     {u"method"_s, metodo},
                                     {u"params"_s, params}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

QJsonObject paramsDoPrompt(const QString& sessao) {
    return {{u"sessionId"_s, sessao},
            {u"prompt"_s,
             QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"Faça o app"_s}}}}};
}

// Frames lines and parses each; knows only the id of the answer it waits for.
QCoro::Task<QJsonObject> leitorNu(int pedacos) {
    QProcess p;
    p.setProgram(python());
    p.setArguments(argumentosDoFalso(pedacos));
    p.start();
    co_await qCoro(p).waitForStarted();

    QByteArray resto; // the start of a line whose end has not come yet
    qint64 linhas = 0;
    int esperado = 0;
    Completador<> chegou;
    const auto lerLinha = [&](const QByteArray& linha) {
        const QJsonDocument doc = QJsonDocument::fromJson(linha);
        ++linhas;
        // Only an answer starts with an id; its number is looked at in the parsed line.
        if (linha.startsWith(R"({"jsonrpc":"2.0","id":)") &&
            doc.object().value("id"_L1).toInt(-1) == esperado)
            chegou.concluir();
    };
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
        const QByteArray bytes = p.readAllStandardOutput();
        qsizetype inicio = 0;
        for (qsizetype fim; (fim = bytes.indexOf('\n', inicio)) >= 0; inicio = fim + 1) {
            if (!resto.isEmpty()) {
                resto.append(bytes.constData() + inicio, fim - inicio);
                lerLinha(std::exchange(resto, QByteArray()));
            } else {
                lerLinha(QByteArray::fromRawData(bytes.constData() + inicio, fim - inicio));
            }
        }
        resto.append(bytes.constData() + inicio, bytes.size() - inicio);
    });
    const auto chamar = [&](int id, const QString& metodo,
                            const QJsonObject& params) -> QCoro::Task<> {
        chegou = Completador<>();
        esperado = id;
        p.write(pedido(id, metodo, params));
        const Completador<> espera = chegou;
        co_await espera;
    };
    // Braced lists stay out of co_await expressions: GCC 12 miscompiles them there.
    const QJsonObject inicio{{u"protocolVersion"_s, 1}};
    const QJsonObject nova{{u"cwd"_s, QDir::tempPath()}};
    co_await chamar(1, u"initialize"_s, inicio);
    co_await chamar(2, u"session/new"_s, nova);

    // A short turn first, so that the code is warm when the measured one comes.
    co_await chamar(3, u"session/prompt"_s, paramsDoPrompt(u"ses_bench"_s));

    Medida medida;
    Atraso atraso;
    linhas = 0;
    atraso.comecar();
    medida.comecar();
    co_await chamar(4, u"session/prompt"_s, paramsDoPrompt(u"ses_bench"_s));
    medida.terminar();
    atraso.parar();

    p.closeWriteChannel();
    co_await qCoro(p).waitForFinished(10s);
    QJsonObject r = medida.paraJson();
    r.insert(u"atraso"_s, atraso.paraJson());
    r.insert(u"linhas"_s, linhas);
    co_return r;
}

QCoro::Task<QJsonObject> pelaPilha(QString caso, int pedacos) {
    AmbienteTeste amb;
    const QString pasta = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(pasta);

    auto* cliente =
        new AcpCliente(std::make_unique<TransporteDeProcesso>(python(), argumentosDoFalso(pedacos),
                                                              pasta, QMap<QString, QString>{}),
                       [](const QString&) {});
    co_await cliente->iniciar();
    co_await cliente->apresentar();
    const QJsonObject paramsDaSessao{{u"cwd"_s, pasta}, {u"mcpServers"_s, QJsonArray{}}};
    const QJsonObject nova = co_await cliente->chamar(u"session/new"_s, paramsDaSessao);
    const QString sessao = nova.value("sessionId"_L1).toString();

    BaseDoMotor motor(pasta, u"bench"_s, u"pt"_s, false);
    qint64 avisos = 0;
    qint64 lidos = 0;
    const auto lerComoTela = [&] {
        // What a screen reads on each notification: the shown reply and the work bar's step.
        const QString texto = motor.transcricao().respostaAtual();
        const std::optional<Passo> passo = motor.transcricao().fazendoAgora();
        lidos += texto.size() + (passo ? passo->texto.size() : 0);
        ++avisos;
    };
    if (caso == u"cliente") {
        cliente->setParent(&motor); // the engine never sees it: only owns it for cleanup
    } else {
        motor.adotar(cliente, sessao);
        if (caso == u"motor-tela")
            QObject::connect(&motor, &BaseDoMotor::mudouNaTela, &motor, lerComoTela);
        else if (caso == u"motor-cada")
            QObject::connect(&motor, &BaseDoMotor::mudou, &motor, lerComoTela);
    }

    // A short turn first, so that the code is warm when the measured one comes; then what a
    // turn's body resets.
    co_await cliente->chamar(u"session/prompt"_s, paramsDoPrompt(sessao));
    if (caso == u"motor-tela") {
        while (motor.temAvisoDeTelaPendente())
            co_await qCoro(&motor, &BaseDoMotor::mudouNaTela);
    }
    motor.transcricao().zerar();
    avisos = 0;
    lidos = 0;

    Medida medida;
    Atraso atraso;
    atraso.comecar();
    medida.comecar();
    co_await cliente->chamar(u"session/prompt"_s, paramsDoPrompt(sessao));
    if (caso == u"motor-tela") {
        // The last screen notification comes within a frame of the last update: part of the
        // cost of showing the stream.
        while (motor.temAvisoDeTelaPendente())
            co_await qCoro(&motor, &BaseDoMotor::mudouNaTela);
    }
    medida.terminar();
    atraso.parar();

    QJsonObject r = medida.paraJson();
    r.insert(u"atraso"_s, atraso.paraJson());
    r.insert(u"avisos_de_tela"_s, avisos);
    r.insert(u"lidos"_s, lidos);
    r.insert(u"passos"_s, motor.transcricao().passos().size());
    r.insert(u"resposta"_s, motor.transcricao().resposta().size());
    // The mark at the end never shows.
    r.insert(u"limpa_ok"_s,
             caso == u"cliente" || (!motor.transcricao().respostaAtual().contains(u"[["_s) &&
                                    !motor.transcricao().respostaAtual().isEmpty()));
    if (caso == u"cliente")
        co_await cliente->fechar();
    else
        co_await motor.fechar();
    co_return r;
}

} // namespace

QJsonObject casoDeFluxo(const QString& caso, int pedacos) {
    if (caso == u"leitor")
        return aguardar(leitorNu(pedacos), 600000);
    return aguardar(pelaPilha(caso, pedacos), 600000);
}
