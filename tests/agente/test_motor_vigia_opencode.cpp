// ctest-labels: motor integracao
// ctest-timeout: 300
// The watched prompt with the real agent program (`opencode acp`, pinned), offline: the fake
// model stalls in the middle of its answer, the watchdog (its judge the fake service) cancels
// the prompt, switches the session's model to the fallback twin through
// "session/set_config_option", and the same work resumes on the fallback model.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "agente/motor/base_do_motor.h"
#include "agente/motor/prompt_vigiado.h"
#include "agente/vigia.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString texto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The "currentValue" of the session option `id` in a "configOptions" list.
QString valorDaOpcao(const QJsonArray& opcoes, const QString& id) {
    for (const QJsonValue& o : opcoes)
        if (o[u"id"_s].toString() == id)
            return o[u"currentValue"_s].toString();
    return {};
}

// The lines of a JSON-lines file that are objects.
QList<QJsonObject> lidas(const QString& arquivo) {
    QList<QJsonObject> r;
    for (const QByteArray& linha : lerArquivo(arquivo).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(linha);
        if (doc.isObject())
            r << doc.object();
    }
    return r;
}

} // namespace

class TestMotorVigiaOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Guardar::fechar();
        Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
        costuras().intervaloDoVigia = 20ms;
    }
    void cleanup() {
        restaurarConfigRemota();
        costuras().intervaloDoVigia = 5s;
        Relogio::soltar();
        Guardar::fechar();
    }

    void modeloTravadoTrocaPelaOpcaoDaSessao();
};

void TestMotorVigiaOpencode::modeloTravadoTrocaPelaOpcaoDaSessao() {
    TV_EXIGIR(Componentes::faltaOAgente());
    const QString programa = OpencodeOffline::programa();

    AmbienteTeste amb;
    OpencodeOffline::preparar(amb);
    OpencodeOffline::semSaidaParaFora(amb);
    ServicoFalso servico;
    servico.usarComoServico();
    servico.rota("POST", u"/api/app.php?acao=vigia"_s,
                 RespostaFalsa::json({{u"estado"_s, u"travado"_s}, {u"fonte"_s, u"juiz"_s}}));
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(
        {{u"vigia"_s,
          QJsonObject{{u"silencio_s"_s, 60}, {u"reserva"_s, QJsonArray{u"equilibrado"_s}}}}})));

    // The main model thinks aloud and then hangs; its twin finishes the work.
    ModeloFalso modelo;
    RespostaModelo parado;
    parado.raciocinio << u"Vou pensar no app."_s;
    parado.semFim = true;
    modelo.enfileirar(parado, u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::deTexto(u"Continuei de onde parou."_s),
                      u"equilibrado.reserva"_s);
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));

    QJsonObject config = OpencodeOffline::configuracao(modelo.urlBase(), u"TOLVENDO_CHAVE_TESTE"_s);
    {
        QJsonObject provedores = config[u"provider"_s].toObject();
        QJsonObject nosso = provedores[u"tolvendo"_s].toObject();
        QJsonObject modelos = nosso[u"models"_s].toObject();
        QJsonObject reserva = modelos[u"equilibrado"_s].toObject();
        reserva.insert(u"name"_s, u"Equilibrado (reserva)"_s);
        modelos.insert(u"equilibrado.reserva"_s, reserva);
        nosso.insert(u"models"_s, modelos);
        provedores.insert(u"tolvendo"_s, nosso);
        config.insert(u"provider"_s, provedores);
    }
    const QString arquivo =
        OpencodeOffline::escreverConfiguracao(amb.raiz() + u"/motores/p1"_s, config);
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(projeto);

    // The engine's base: its watched prompt is the one tested.
    BaseDoMotor base(projeto, u"p1"_s, u"pt"_s, false);
    const QString registro = amb.raiz() + u"/escritas.jsonl"_s;
    const QString chave = QString::number(QRandomGenerator::system()->generate64(), 16);
    // Through a tee, so that the test sees exactly what the engine wrote to the agent.
    const QStringList argumentos{u"-c"_s, u"tee -a \"$0\" | exec \"$@\""_s, registro, programa,
                                 u"acp"_s};
    // Adopted by the engine once its session is open; the engine's child meanwhile.
    auto* cliente = new AcpCliente(
        std::make_unique<TransporteDeProcesso>(
            u"/bin/sh"_s, argumentos, projeto,
            QMap<QString, QString>{{u"OPENCODE_CONFIG"_s, arquivo},
                                   {u"TOLVENDO_CHAVE_TESTE"_s, chave}}),
        [&base](const QString& l) { base.anotarDoCliente(l); }, &base);
    QList<AcpAviso> avisos;
    connect(cliente, &AcpCliente::aviso, &base, [&avisos](const AcpAviso& a) { avisos << a; });
    auto mostrar = [&] {
        QStringList r{u"trail:"_s};
        r << base.trilha();
        r << u"model requests: %1"_s.arg(modelo.pedidos().size());
        for (const QJsonObject& p : modelo.pedidos())
            r << p[u"model"_s].toString();
        for (const AcpAviso& a : avisos)
            r << a.metodo + u" "_s + texto(a.params()).left(300);
        return r.join(u'\n');
    };

    QString sessao;
    try {
        aguardar(cliente->iniciar());
        aguardar(cliente->apresentar());
        const QJsonObject nova = aguardar(cliente->chamar(
            u"session/new"_s, {{u"cwd"_s, projeto}, {u"mcpServers"_s, QJsonArray()}}, 20s));
        sessao = nova[u"sessionId"_s].toString();
        QVERIFY2(sessao.startsWith(u"ses_"_s), qPrintable(texto(nova)));
        QCOMPARE(valorDaOpcao(nova[u"configOptions"_s].toArray(), u"model"_s),
                 u"tolvendo/equilibrado"_s);
    } catch (const AcpErro& e) {
        QFAIL(qPrintable(e.texto() + u"\n"_s + mostrar()));
    }
    base.adotar(cliente, sessao);

    auto tarefa = base.prompt().enviar(cliente, sessao, u"Faça uma página de boas-vindas."_s,
                                       u"equilibrado"_s, 7200s);
    // The model's thought reached the watchdog, then the stream stalled.
    TV_ESPERAR(base.prompt().vigia() && base.prompt().vigia()->ultimos().contains(u"pensando"_s),
               60000, mostrar());
    Relogio::avancar(61'000);
    QJsonObject fim;
    try {
        // The cancel, the new session's model and its turn on the real agent: slow on two
        // cores shared with the rest of the suite.
        fim = aguardar(std::move(tarefa), 150000);
    } catch (const AcpErro& e) {
        QFAIL(qPrintable(e.texto() + u"\n"_s + mostrar()));
    }
    QVERIFY2(fim[u"stopReason"_s].toString() == u"end_turn"_s,
             qPrintable(texto(fim) + u"\n"_s + mostrar()));

    const QStringList trilha = base.trilha();
    QVERIFY2(trilha.contains(u"vigia: construtor travado com equilibrado; cancelando o turno"_s),
             qPrintable(mostrar()));
    QVERIFY2(trilha.contains(u"vigia: trocou equilibrado → equilibrado.reserva (mesma sessão)"_s),
             qPrintable(mostrar()));
    // The resumed work went to the twin, with the platform note.
    const QList<QJsonObject> daReserva = modelo.pedidosDe(u"equilibrado.reserva"_s);
    QVERIFY2(!daReserva.isEmpty(), qPrintable(mostrar()));
    QVERIFY2(ModeloFalso::textoDoUsuario(daReserva.first())
                 .contains(u"[Platform note] The previous model stopped responding"_s),
             qPrintable(texto(daReserva.first()).left(3000)));

    // The switch went through the configuration option, which the agent served: no fallback
    // request followed it, and the agent reported the new model.
    const QList<QJsonObject> escritas = lidas(registro);
    QList<QJsonObject> trocas;
    for (const QJsonObject& m : escritas) {
        const QString metodo = m[u"method"_s].toString();
        QVERIFY2(metodo != u"session/set_model"_s, qPrintable(texto(m)));
        if (metodo == u"session/set_config_option"_s)
            trocas << m[u"params"_s].toObject();
    }
    QCOMPARE(trocas, (QList<QJsonObject>{{{u"sessionId"_s, sessao},
                                          {u"configId"_s, u"model"_s},
                                          {u"type"_s, u"id"_s},
                                          {u"value"_s, u"tolvendo/equilibrado.reserva"_s}}}));
    QString modeloInformado;
    for (const AcpAviso& a : avisos) {
        const QJsonObject u = a.params()[u"update"_s].toObject();
        if (u[u"sessionUpdate"_s].toString() == u"config_option_update"_s)
            modeloInformado = valorDaOpcao(u[u"configOptions"_s].toArray(), u"model"_s);
    }
    QVERIFY2(modeloInformado == u"tolvendo/equilibrado.reserva"_s, qPrintable(mostrar()));

    const qint64 pid = cliente->pid();
    aguardar(base.fechar());
    QVERIFY(pid > 0 && ::kill(pid_t(pid), 0) != 0);
}

QTEST_GUILESS_MAIN(TestMotorVigiaOpencode)
#include "test_motor_vigia_opencode.moc"
