// The request box as each of its callers sets it up: the home screen's, empty; the project
// screen's with text, files and the mode menu; working with the stop button; blocked; and with
// its level menu open.
#include "quadros.h"
#include "ui/voz/botao_microfone.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/controles/seletor_menu.h"

#include <QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// In pixels. Every box is fixed to this width, so the length of its text or file names can't widen
// it from one picture to the next.
constexpr int kLargura = 760;

// Builds one sample: the caption in row 0 and the box under it in row 1, with the rows below left
// to the caller. The box is returned so that a picture can go on to fill its text field.
CaixaPedido* caixaEm(QGridLayout* g, const Cores& c, const QString& titulo,
                     CaixaPedido::Dados dados) {
    // None of the pictures passes aoEnviar, so each box gets a handler that takes the message and
    // does nothing.
    if (!dados.aoEnviar)
        dados.aoEnviar = [](QString, QString, QString, QList<Anexo>) {};
    g->addWidget(legenda(titulo, c), 0, 0);
    auto* caixa = new CaixaPedido(std::move(dados));
    // The steps that run after the window is shown look the box up by this name; change it here
    // and those lookups must change too.
    caixa->setObjectName(u"caixa"_s);
    caixa->setFixedWidth(kLargura);
    g->addWidget(caixa, 1, 0);
    return caixa;
}

// Attaches these files through the attach button, the picker answering at once.
void anexar(Tema* raiz, const QStringList& caminhos) {
    auto* caixa = raiz->findChild<CaixaPedido*>(u"caixa"_s);
    // The picker has to be replaced before the click below, which is what calls for it. The
    // coroutine never suspends, and that matters: caminhos lives in the lambda object, not in the
    // coroutine's frame, so a co_await added before the loop could outlive it.
    caixa->definirEscolhedor([caminhos](QWidget*) -> QCoro::Task<QList<Anexo>> {
        QList<Anexo> l;
        for (const QString& c : caminhos)
            l << Anexo(c);
        co_return l;
    });
    caixa->botaoAnexar()->click();
    // Runs what the click left queued, so the attached files are in the box before the picture is
    // taken.
    QCoreApplication::processEvents();
}

const QString kTexto = u"Um app de receitas com lista de compras: cada receita tem foto, "
                       u"ingredientes e um botão que manda o que falta para a lista."_s;

// Static initialisation only stores this outer lambda; quadrosRegistrados calls it later to append
// the five pictures. Widgets, the microphone buttons included, must be created inside the inner
// lambdas, because Qt allows none before the application object exists.
const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    q.append({u"caixa_pedido_inicio"_s, [](QGridLayout* g, const Cores& c) {
                  caixaEm(g, c, u"início: anexar e microfone, vazia"_s,
                          {.autofoco = true,
                           .mostrarAnexar = true,
                           .extra = new BotaoMicrofone(
                               {.aoTocar = [] {}, .chaveDica = u"voz_botao"_s})});
              }});
    q.append({u"caixa_pedido_projeto"_s,
              [](QGridLayout* g, const Cores& c) {
                  auto* caixa = caixaEm(g, c, u"projeto: texto, arquivos e modo"_s,
                                        {.dica = u"Peça um ajuste, tire uma dúvida…"_s,
                                         .mostrarAnexar = true,
                                         .modo = ModoDoAgente::perguntar,
                                         .aoTrocarModo = [](ModoDoAgente) {}});
                  caixa->campo()->setPlainText(kTexto);
              },
              [](Tema* raiz) {
                  // Three cases for the file chips: an image, a PDF and a name too long to fit.
                  anexar(raiz, {u"/home/ana/Imagens/tela-inicial.png"_s,
                                u"/home/ana/Documentos/requisitos.pdf"_s,
                                u"/home/ana/Downloads/um-arquivo-com-um-nome-comprido-demais-para-"
                                u"caber-inteiro-no-chip-da-caixa.txt"_s});
              }});
    q.append({u"caixa_pedido_trabalhando"_s, [](QGridLayout* g, const Cores& c) {
                  auto* caixa = caixaEm(g, c, u"trabalhando, com parar (movimento reduzido)"_s,
                                        {.aoParar = [] {},
                                         .trabalhando = true,
                                         .mostrarAnexar = true,
                                         .modo = ModoDoAgente::editar,
                                         .aoTrocarModo = [](ModoDoAgente) {}});
                  caixa->campo()->setPlainText(u"Agora deixa o botão verde"_s);
              }});
    q.append({u"caixa_pedido_bloqueado"_s, [](QGridLayout* g, const Cores& c) {
                  auto* caixa = caixaEm(g, c, u"bloqueada, com texto"_s,
                                        {.mostrarAnexar = true,
                                         .bloqueado = true,
                                         .extra = new BotaoMicrofone(
                                             {.ocupado = true, .chaveDica = u"voz_botao"_s})});
                  caixa->campo()->setPlainText(u"Um site para a minha padaria"_s);
              }});
    q.append(
        {u"caixa_pedido_menu_nivel"_s,
         [](QGridLayout* g, const Cores& c) {
             caixaEm(g, c, u"menu de nível aberto"_s, {.mostrarAnexar = true});
             // Room for the menu below the box.
             g->setRowMinimumHeight(2, 260);
         },
         [](Tema* raiz) { raiz->findChild<CaixaPedido*>(u"caixa"_s)->menuDeNivel()->abrir(); }});
});

} // namespace
