// The conversation tab of a project at the smallest window and at full HD: a finished
// conversation (a request with attachments, an answer with steps, a failed answer, the plan card
// and the new-product card with their actions), and a turn that runs (the live answer, the work
// bar, the plan bar and the context meter). The jobs are real ones playing the scripted fake
// agent beside the fake service.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "nucleo/config_remota.h"
#include "nucleo/estilos.h"
#include "quadros.h"
#include "support/mensagem_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/projeto/conversa_do_projeto.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace {

Passo passo(TipoPasso tipo, const QString& texto, std::optional<QString> arquivo = {},
            std::optional<bool> ok = true) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.arquivo = std::move(arquivo);
    p.ok = ok;
    return p;
}

QJsonObject atualiza(const QJsonObject& update) {
    return AgenteFalso::atualiza(u"ses_1"_s, update);
}

QJsonObject ferramenta(const QString& id, const QString& tipo, const QString& titulo,
                       const QString& status, const QString& arquivo) {
    return atualiza({{u"sessionUpdate"_s, u"tool_call"_s},
                     {u"toolCallId"_s, id},
                     {u"title"_s, titulo},
                     {u"kind"_s, tipo},
                     {u"status"_s, status},
                     {u"locations"_s, QJsonArray{QJsonObject{{u"path"_s, arquivo}}}},
                     {u"rawInput"_s, QJsonObject{{u"filePath"_s, arquivo}}}});
}

struct Mundo {
    trabalhos_teste::Bancada* bancada = nullptr;
    TrabalhoPtr pronto;
    TrabalhoPtr trabalhando;
};

// Set once for the rest of the run: two projects on the fake service, one whose conversation
// has ended and one whose agent is in the middle of a turn (it waits for a cancel that never
// comes while the gallery runs).
Mundo& mundo() {
    static Mundo m;
    if (m.bancada)
        return m;
    m.bancada = new trabalhos_teste::Bancada;
    trabalhos_teste::Bancada& b = *m.bancada;
    qAddPostRoutine([] { QDir(mundo().bancada->amb.raiz()).removeRecursively(); });
    for (const QString& tipo : {u"app"_s, u"site"_s, u"jogo"_s})
        for (const EstiloDeModelo& e : Estilos::lista(tipo))
            b.servico.servirEstilo(tipo, e.id);

    // The finished conversation.
    const ProjetoLocalPtr cardapio = b.projeto(u"Cardápio digital"_s);
    const QString anexos = b.amb.raiz() + u"/anexos"_s;
    QDir().mkpath(anexos);
    QImage foto(320, 200, QImage::Format_RGB32);
    foto.fill(QColor(0xd9, 0x8b, 0x4a));
    foto.save(anexos + u"/prato-do-dia.png"_s);
    escreverArquivo(anexos + u"/cardapio atual.pdf"_s, "%PDF-1.4\n");
    const qint64 t0 = 1'760'000'000;
    Mensagem pedido = mensagem(
        u"usuario"_s,
        u"Quero um cardápio digital para o restaurante, com as fotos dos pratos e o botão do "
        u"WhatsApp para reservas."_s,
        t0);
    pedido.anexos = {anexos + u"/prato-do-dia.png"_s, anexos + u"/cardapio atual.pdf"_s};
    Mensagem resposta = mensagem(
        u"ia"_s,
        u"Li o cardápio e a foto. Montei a página inicial com as **categorias** e deixei o "
        u"botão de reserva fixo no canto."_s,
        t0 + 1);
    Passo escreveu = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s);
    escreveu.mais = 42;
    escreveu.menos = 7;
    resposta.passos = {passo(TipoPasso::pensando, u"Ler o cardápio antes de montar a página"_s),
                       passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s), escreveu,
                       passo(TipoPasso::comando, u"npm run build"_s)};
    Mensagem falhou = mensagem(u"ia"_s, u"Vou trocar as fotos pelas novas."_s, t0 + 3);
    falhou.passos = {passo(TipoPasso::lendo, u"Read"_s, u"public/fotos"_s),
                     passo(TipoPasso::erro, u"A conexão caiu no meio da resposta."_s)};
    falhou.erro = u"rede"_s;
    Mensagem projeto = mensagem(u"projeto"_s, u"Loja de bolos"_s, t0 + 7);
    projeto.pedidoProjeto = u"Uma loja de bolos com encomendas pelo WhatsApp."_s;
    cardapio->mensagens = {
        pedido,
        resposta,
        mensagem(u"usuario"_s, u"Troque as fotos pelas que mandei ontem."_s, t0 + 2),
        falhou,
        mensagem(u"usuario"_s, u"Planeje a área de pedidos."_s, t0 + 4),
        mensagem(u"plano"_s,
                 u"1. Lista de pratos com foto e preço\n2. Carrinho com o total\n3. Envio do "
                 u"pedido pelo WhatsApp"_s,
                 t0 + 5),
        mensagem(u"usuario"_s, u"E se eu quiser vender bolos também?"_s, t0 + 6),
        projeto,
    };
    aguardar(Projetos::eu().gravarConversa(cardapio));
    m.pronto = Trabalhos::eu().de(cardapio);

    // The running turn: a plan, a file read and one being written, and the context filling up.
    const Costuras antes = costuras();
    QJsonObject espera = AgenteFalso::espera({{"method"_L1, u"session/cancel"_s}});
    espera.insert(u"limite"_s, 600);
    const QJsonArray entradas{
        QJsonObject{{u"content"_s, u"Ler o app"_s}, {u"status"_s, u"completed"_s}},
        QJsonObject{{u"content"_s, u"Agenda com horários livres"_s},
                    {u"status"_s, u"in_progress"_s}},
        QJsonObject{{u"content"_s, u"Confirmação pelo WhatsApp"_s}, {u"status"_s, u"pending"_s}}};
    b.agente(roteiro::mais(
        roteiro::ateAbrir(),
        trabalhos_teste::turno(
            {roteiro::pedaco(u"Vou mostrar os horários livres na tela inicial."_s),
             atualiza({{u"sessionUpdate"_s, u"plan"_s}, {u"entries"_s, entradas}}),
             ferramenta(u"c1"_s, u"read"_s, u"Read"_s, u"completed"_s, u"src/App.tsx"_s),
             ferramenta(u"c2"_s, u"edit"_s, u"edit"_s, u"in_progress"_s,
                        u"src/components/Agenda.tsx"_s),
             atualiza({{u"sessionUpdate"_s, u"usage_update"_s},
                       {u"used"_s, 168000},
                       {u"size"_s, 200000},
                       {u"resumirEm"_s, 180000}}),
             espera},
            {})));
    // The style pictures come from the fake service.
    QJsonObject config = ConfigRemota::atual().paraJson();
    config[u"url_base"_s] = b.servico.url().toString() + u'/';
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
    const ProjetoLocalPtr agenda = b.projeto(u"Agenda do salão"_s);
    agenda->mensagens = {mensagem(u"usuario"_s, u"Faça a agenda do salão."_s, t0),
                         mensagem(u"ia"_s, u"Pronto: a agenda mostra a semana."_s, t0 + 1)};
    aguardar(Projetos::eu().gravarConversa(agenda));
    m.trabalhando = Trabalhos::eu().de(agenda);
    rodarSolto(m.trabalhando->enviar(u"Mostre os horários livres"_s, u"auto"_s, u"auto"_s),
               u"galeria"_s);
    esperarAte([&] { return m.trabalhando->motor().uso().has_value(); }, 20000);
    costuras() = antes;
    return m;
}

void esperarQuadros() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// The tab over one of the world's jobs, shown at its newest end or scrolled to its start.
Quadro quadroDaAba(const QString& nome, TrabalhoPtr Mundo::*trabalho, bool noInicio,
                   QSize tamanho) {
    return {nome,
            [trabalho](QGridLayout* g, const Cores&) {
                const TrabalhoPtr t = mundo().*trabalho;
                g->addWidget(new ConversaDoProjeto(t->projeto(), t), 0, 0);
            },
            [noInicio](Tema* raiz) {
                esperarQuadros();
                for (auto* aba : raiz->findChildren<ConversaDoProjeto*>()) {
                    if (noInicio)
                        aba->lista()->verticalScrollBar()->setValue(0);
                    else
                        aba->rolarParaOFim(true);
                }
                esperarQuadros();
            },
            tamanho};
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString medida = u"%1x%2"_s.arg(tamanho.width()).arg(tamanho.height());
        q.append(quadroDaAba(u"conversa_aba_"_s + medida, &Mundo::pronto, false, tamanho));
        // The start of the same conversation: the request with its attachments.
        q.append(quadroDaAba(u"conversa_aba_inicio_"_s + medida, &Mundo::pronto, true, tamanho));
        q.append(
            quadroDaAba(u"conversa_aba_turno_"_s + medida, &Mundo::trabalhando, false, tamanho));
    }
});

} // namespace
