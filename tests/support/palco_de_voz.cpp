/*
 * Puts a real voice session between fake devices and a fake voice server, and supplies the audio
 * such tests feed it. The fake service hands out the voice server's address, the session connects
 * there and sends its setup, and the test completes that setup before the session counts as ready.
 * PalcoDeVoz owns one session directly, while VozNaTela swaps the device factory so that sessions
 * made by a screen get fakes too. The waiting helpers exist because messages cross a real
 * connection and arrive later than the call that sent them.
 */
#include "support/palco_de_voz.h"

#include "base/relogio.h"
#include "caminhos_de_teste.h"
#include "nucleo/api.h"
#include "nucleo/textos.h"
#include "support/esperar.h"
#include "voz/abertura_voz.h"
#include "voz/portao_de_voz.h"
#include "voz/reamostrador.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

QByteArray falaGravada() {
    QFile f(QStringLiteral(TOLVENDO_TESTS_DIR "/voz/fala_16k_mono.s16le"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing spoken fixture");
    return f.readAll();
}

// A frame is 1280 bytes, that is 640 samples of two bytes, or 40 ms at 16 kHz. The seed is fixed
// and the unsigned product wraps in a defined way, so each run gives the same bytes.
QByteArray barulhoAlto(int quadros) {
    QByteArray b(quadros * 1280, Qt::Uninitialized);
    quint32 x = 12345;
    for (int i = 0; i < quadros * 640; ++i) {
        x = x * 1664525u + 1013904223u;
        // Samples lie between -8000 and 7999: an upper half of 40000 leaves 8000 after the
        // remainder and becomes 0. The explicit byte order keeps the data little-endian on any
        // host.
        qToLittleEndian<qint16>(qint16(int(x >> 16) % 16000 - 8000), b.data() + 2 * i);
    }
    return b;
}

// The resampler and the gate are new at each call, so nothing carries over from one stream to the
// next. One frame fed in may release several, or none.
QList<QByteArray> quadrosDoPortao(const QByteArray& pcm) {
    Reamostrador r;
    PortaoDeVoz portao;
    QList<QByteArray> soltos;
    for (const QByteArray& q : r.alimentar(pcm))
        soltos += portao.alimentar(q, false, 0).quadros;
    return soltos;
}

QJsonObject objetoJson(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// The function is copied into the route and called at each request, so whatever it captures must
// live as long as the service can answer.
void servirAberturaDeVoz(ServicoFalso& servico, std::function<QString()> endereco) {
    servico.rota("POST", u"/api/voz.php"_s, [endereco](const PedidoRecebido&) {
        return RespostaFalsa::json({{u"ws"_s, endereco()},
                                    {u"voz_padrao"_s, u"Kore"_s},
                                    {u"vozes"_s, QJsonArray{u"Kore"_s}},
                                    {u"sessao_max_s"_s, 600},
                                    {u"milli_por_credito"_s, 1000}});
    });
}

PalcoDeVoz::PalcoDeVoz() {
    T::idioma = u"pt"_s;
    servico.usarComoServico();
    servico.imitarServico();
    endereco = voz.url().toString();
    servirAberturaDeVoz(servico, [this] { return endereco; });
    aguardar(Api::guardarSessao(u"sessao1"_s));
    auto m = std::make_unique<MicrofoneFalso>();
    auto f = std::make_unique<AltoFalanteFalso>();
    // The plain pointers are taken before ownership moves to the session, and are valid only while
    // that session exists.
    mic = m.get();
    falante = f.get();
    sessao =
        std::make_unique<SessaoVoz>([] { return abrirVozNoServico(); }, std::move(m), std::move(f));
    QObject::connect(sessao.get(), &SessaoVoz::mudou, [this] { ++notificacoes; });
}

// A test may already have dropped the session, hence the check. Otherwise it is ended, disposed
// and deleted while both fake servers still live. The login and the clock are shared by the
// process, so they are released for the next test.
PalcoDeVoz::~PalcoDeVoz() {
    if (sessao) {
        aguardar(sessao->encerrar());
        sessao->dispose();
        sessao.reset();
    }
    aguardar(Api::esquecerSessao());
    Relogio::soltar();
}

int PalcoDeVoz::aberturas() const {
    return int(servico.pedidosPara(u"/api/voz.php"_s).size());
}

// Expects exactly one connection, so it serves the first start and not a reconnection. The first
// message received is the session's setup, which must arrive before it is completed. A failed
// QVERIFY returns from this helper only, and the calling test goes on.
void PalcoDeVoz::pronto() {
    aguardar(sessao->iniciar());
    QVERIFY(esperarAte([&] { return voz.conexoes() == 1 && !voz.ultima().recebidos.isEmpty(); }));
    voz.completarSetup(0);
    QVERIFY(esperarAte([&] { return sessao->pronto; }));
}

void PalcoDeVoz::esperarProcessar(int conexao) {
    // The counter is shared by the whole process, so a handle left by an earlier call cannot
    // satisfy the wait. The marker replaces the session's resumption handle, which matters to a
    // test that reads it afterwards.
    static int marcas = 0;
    const QString marca = u"marca-%1"_s.arg(++marcas);
    voz.enviar(conexao,
               QJsonObject{{u"sessionResumptionUpdate"_s,
                            QJsonObject{{u"resumable"_s, true}, {u"newHandle"_s, marca}}}});
    QVERIFY(esperarAte([&] { return sessao->retomar == marca; }));
}

void PalcoDeVoz::esperarRecebido(int conexao) {
    ServidorDeVozFalso::Conexao& c = voz.conexao(conexao);
    // Counted before the ping leaves, so that only a new pong ends the wait. The connection keeps
    // order, so whatever the session had sent before that pong has arrived by then.
    const int antes = c.pongs;
    voz.sondar(conexao);
    TV_ESPERAR(c.pongs > antes, 10000,
               u"no answer to the ping; %1 messages received"_s.arg(c.mensagens.size()));
}

VozNaTela::VozNaTela(ServidorDeVozFalso& servidor_)
    : servidor(servidor_), m_troca([this] {
          auto m = std::make_unique<MicrofoneFalso>();
          // exchange resets the flag, so a refusal applies to one microphone and the next is
          // allowed again.
          m->permitir = !std::exchange(proximoMicRecusa, false);
          auto f = std::make_unique<AltoFalanteFalso>();
          mics << m.get();
          falantes << f.get();
          return DispositivosDeVoz{std::move(m), std::move(f)};
      }) {}

// The session is asked for anew at each check, since a screen may not have made it yet or may
// replace it. Connections count from 0, so connection 1 needs a count of at least 2.
void VozNaTela::conectar(const std::function<SessaoVoz*()>& sessao, int conexao) {
    QVERIFY(sessao());
    TV_ESPERAR(servidor.conexoes() > conexao && !servidor.conexao(conexao).recebidos.isEmpty(),
               10000, u"%1 connections"_s.arg(servidor.conexoes()));
    servidor.completarSetup(conexao);
    TV_ESPERAR(sessao() && sessao()->pronto, 10000, u"no setup"_s);
}

void VozNaTela::falar(SessaoVoz* sessao, int conexao, const QString& ferramenta,
                      const QString& pedido) {
    QVERIFY(sessao);
    // Set before the tool call is sent, so the delivery limit is already zero when the session
    // handles it.
    sessao->limiteDaEntrega = std::chrono::milliseconds(0);
    servidor.enviar(
        conexao,
        {{u"toolCall"_s, QJsonObject{{u"functionCalls"_s,
                                      QJsonArray{QJsonObject{
                                          {u"id"_s, 1},
                                          {u"name"_s, ferramenta},
                                          {u"args"_s, QJsonObject{{u"pedido"_s, pedido}}}}}}}}});
}

// The two lists grow together, so one index check covers both. A null pointer means the device was
// deleted, which counts as let go just like the flag.
void VozNaTela::esperarSoltos(int i) {
    QVERIFY(i < mics.size());
    TV_ESPERAR(!mics[i] || mics[i]->descartado, 10000, u"microphone kept"_s);
    TV_ESPERAR(!falantes[i] || falantes[i]->descartado, 10000, u"speaker kept"_s);
}
