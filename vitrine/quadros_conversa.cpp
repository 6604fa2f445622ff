// The conversation's pictures: the step list and the attachment chips.
#include "conferencia.h"
#include "quadros.h"

#include "ui/conversa/barra_trabalho.h"
#include "ui/conversa/lista_passos.h"
#include "ui/conversa/mensagem_na_conversa.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>

#include <QHBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// `ok` left out means a step with no result yet, which differs from true and from false. Line
// counts, the warning flag and the tool id are set by the callers afterwards.
Passo passo(TipoPasso tipo, const QString& texto, std::optional<QString> arquivo = {},
            std::optional<bool> ok = {}) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.arquivo = std::move(arquivo);
    p.ok = ok;
    return p;
}

// The order is part of the contract, because other pictures take slices from the front: the first
// 8 end at the error step, and the first 11 end at the successful build, before the verdicts and
// the note. A step inserted early changes those pictures too.
QList<Passo> umDeCada() {
    Passo escrevendo = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s, true);
    escrevendo.mais = 42;
    escrevendo.menos = 7;
    Passo novo = passo(TipoPasso::escrevendo, u"write"_s, u"src/components/Cardapio.tsx"_s, true);
    // Just added lines, with the removed count left at its default, as fits a new file beside the
    // edit above that has both.
    novo.mais = 12;
    // Failed and flagged as a warning, to stand against the failed build further down, which has
    // the same `ok` without the flag.
    Passo aviso = passo(TipoPasso::comando, u"npm install"_s, {}, false);
    aviso.aviso = true;
    return {
        passo(TipoPasso::pensando, u"A pessoa quer um cardápio com fotos e o botão do "
                                   u"WhatsApp; vou ler o app primeiro para ver o que já existe."_s),
        passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s, true),
        escrevendo,
        novo,
        aviso,
        passo(TipoPasso::comando, u"npm run lint -- --fix && npm test -- --run --reporter=dot"_s,
              {}, true),
        passo(TipoPasso::build, u"npm run build"_s, {}, false),
        passo(TipoPasso::erro, u"O build falhou: Cannot find module './Cardapio'"_s),
        passo(TipoPasso::permissao, u"rm -rf dist"_s),
        passo(TipoPasso::agente, u"Procurar onde o tema é definido"_s),
        passo(TipoPasso::build, u"npm run build"_s, {}, true),
        passo(TipoPasso::qualidade, u"testado|4|5"_s),
        passo(TipoPasso::qualidade, u"pendente|2"_s),
        passo(TipoPasso::qualidade, u"aprovado"_s),
        passo(TipoPasso::nota, u"skill:Cardápios com fotos"_s),
    };
}

// The last step has no `ok`, so it is the one still running. The finished read must stay first:
// the waiting picture keeps that one alone.
QList<Passo> aoVivo() {
    Passo escrevendo = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s, true);
    escrevendo.mais = 18;
    escrevendo.menos = 3;
    return {
        passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s, true),
        escrevendo,
        passo(TipoPasso::escrevendo, u"write"_s, u"src/components/Cardapio.tsx"_s),
    };
}

// A turn past a page of steps, ending with its verdict.
QList<Passo> longa() {
    QList<Passo> passos;
    // Adds eleven steps at a time, so the total passes the page by at least ten and may overshoot.
    // If a page held 40 rows, the loop would stop at 55 steps and the verdicts below would make
    // 57. The slice leaves out the sample's own verdicts, so those two come once, at the end.
    while (passos.size() < ListaPassos::linhasPorPagina + 10)
        passos.append(umDeCada().mid(0, 11));
    passos.append(passo(TipoPasso::qualidade, u"pendente|2"_s));
    passos.append(passo(TipoPasso::qualidade, u"aprovado"_s));
    return passos;
}

// The fixed width settles where long texts wrap or get cut. The list has no parent here; the grid
// it is added to gives it one.
ListaPassos* lista(const QList<Passo>& passos, bool vivo, int largura) {
    auto* l = new ListaPassos(passos, vivo);
    l->setFixedWidth(largura);
    return l;
}

Mensagem mensagem(const QString& papel, const QString& texto) {
    Mensagem m;
    m.papel = papel;
    m.texto = texto;
    return m;
}

// Takes the data by value and moves it into the widget, so callers can pass a braced temporary
// naming just the fields their picture is about.
MensagemNaConversa* vista(MensagemNaConversa::Dados d, int largura = 620) {
    auto* v = new MensagemNaConversa(std::move(d));
    v->setFixedWidth(largura);
    return v;
}

// Used in two ways: called at once to fill `galeria` with a ready widget, and handed over uncalled
// as `galeriaSolta`. Its signature must therefore keep fitting that callback. Without a family it
// writes "todas".
QWidget* faixaDeExemplo(const std::optional<QString>& familia) {
    auto* l = new QLabel(u"[galeria de estilos: "_s + familia.value_or(u"todas"_s) + u"]"_s);
    // Plain text keeps QLabel from guessing at markup in the family's name.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumHeight(60);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(u"border: 1px dashed gray; border-radius: 10px; color: gray;"_s);
    // A stand-in of the gallery's own, not a text of the product's.
    marcarComoLegenda(l);
    return l;
}

// Initialising this constant registers the pictures. Most lay out a caption on an even row and its
// sample on the next, so a sample added in between has to shift the rows after it.
const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    q.append({u"lista_passos"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pronto: um passo de cada tipo"_s, c), 0, 0);
                  g->addWidget(lista(umDeCada(), false, 620), 1, 0);
                  g->addWidget(legenda(u"estreito"_s, c), 2, 0);
                  // The first eight steps, through the error, at little more than half the width,
                  // where the long command and the file paths have least room.
                  g->addWidget(lista(umDeCada().mid(0, 8), false, 340), 3, 0);
              }});
    q.append({u"lista_passos_ao_vivo"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"escrevendo"_s, c), 0, 0);
                  g->addWidget(lista(aoVivo(), true, 520), 1, 0);
                  g->addWidget(legenda(u"esperando o modelo"_s, c), 2, 0);
                  // Keeps the finished read and adds a thinking step with empty text and no
                  // result, which is how this picture expresses a turn still waiting for the
                  // model.
                  QList<Passo> esperando = aoVivo().mid(0, 1);
                  esperando.append(passo(TipoPasso::pensando, QString()));
                  g->addWidget(lista(esperando, true, 520), 3, 0);
              }});
    q.append({u"lista_passos_dobrada"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pronto, dobrada"_s, c), 0, 0);
                  auto* pronta = lista(umDeCada(), false, 520);
                  // Turns the list over once from the state it is built in, to reach the folded
                  // form the caption names. A change to that starting state would swap what this
                  // picture shows.
                  pronta->alternar();
                  g->addWidget(pronta, 1, 0);
                  g->addWidget(legenda(u"ao vivo, dobrada"_s, c), 2, 0);
                  auto* viva = lista(aoVivo(), true, 520);
                  viva->alternar();
                  g->addWidget(viva, 3, 0);
              }});
    q.append({u"lista_passos_longa"_s,
              [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pronto, mais de uma página: os mais novos"_s, c), 0, 0);
                  g->addWidget(lista(longa(), false, 520), 1, 0);
              },
              [](Tema* raiz) {
                  // The rows come a few each pass of the event loop.
                  for (ListaPassos* l : raiz->findChildren<ListaPassos*>())
                      while (!l->completo())
                          QCoreApplication::processEvents();
                  // Has to follow the loop: the size worked out before the last rows came in would
                  // be too short for the full list.
                  raiz->adjustSize();
              }});
    q.append({u"arquivo_da_bolha"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"imagem, documento, nome longo"_s, c), 0, 0);
                  auto* fileira = new QHBoxLayout;
                  fileira->setSpacing(6);
                  fileira->addWidget(new _ArquivoDaBolha(Anexo(u"/home/ana/fotos/foto.JPG"_s)));
                  fileira->addWidget(new _ArquivoDaBolha(Anexo(u"/home/ana/nota.pdf"_s)));
                  // A name far longer than the other two, so the row shows how a chip copes with
                  // it inside the 620 pixels fixed below.
                  fileira->addWidget(new _ArquivoDaBolha(
                      Anexo(u"/home/ana/Documentos/proposta comercial do restaurante da "
                            u"esquina com cardápio novo e preços de 2025.docx"_s)));
                  // The stretch takes up the spare width, so the chips stay together at the left
                  // and aren't spread along the row.
                  fileira->addStretch();
                  // A layout has no width of its own to fix, so it goes into a plain widget.
                  // setLayout() also makes the chips children of that widget.
                  auto* casa = new QWidget;
                  casa->setLayout(fileira);
                  casa->setFixedWidth(620);
                  g->addWidget(casa, 1, 0);
              }});
    // System messages whose text is a code, two of them with a value after a colon, and a last one
    // that is an ordinary sentence. Together they show both the coded and the free form of a note.
    q.append({u"mensagem_notas"_s, [](QGridLayout* g, const Cores&) {
                  int i = 0;
                  for (const QString& t :
                       {u"iniciar"_s, u"plano_aprovado:7"_s, u"plano_recusado"_s,
                        u"modelo_app:ios-limpo"_s, u"Resumo feito: a conversa foi encurtada."_s})
                      g->addWidget(vista({.mensagem = mensagem(u"sistema"_s, t)}), i++, 0);
              }});
    q.append({u"mensagem_pedido"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pedido"_s, c), 0, 0);
                  g->addWidget(vista({.mensagem = mensagem(u"usuario"_s,
                                                           u"Quero um app de receitas com fotos, "
                                                           u"lista de compras e modo escuro."_s)}),
                               1, 0);
                  g->addWidget(legenda(u"na fila, com anexos"_s, c), 2, 0);
                  // Built by hand, unlike the request above, because the attachments and the
                  // queued flag lie outside what mensagem() fills in.
                  Mensagem m = mensagem(u"usuario"_s, u"Use esta foto na capa e siga o PDF."_s);
                  m.anexos = {u"/home/ana/fotos/capa.JPG"_s, u"/home/ana/briefing do app.pdf"_s};
                  m.naFila = true;
                  g->addWidget(vista({.mensagem = m}), 3, 0);
              }});
    // A two by two comparison: plan on the left, new product on the right, with actions above and
    // without them below. The message is the same within a column, so any difference comes from
    // the callbacks and the gallery.
    q.append({u"mensagem_cartoes"_s, [](QGridLayout* g, const Cores& c) {
                  const QString plano = u"## Receitas\n\nUm app para guardar receitas.\n\n"
                                        u"- Lista com fotos\n- Lista de compras\n- Modo escuro"_s;
                  g->addWidget(legenda(u"plano com ações"_s, c), 0, 0);
                  // The callback does nothing when called; it is there because its presence is
                  // what tells this card from the one without actions.
                  g->addWidget(vista({.mensagem = mensagem(u"plano"_s, plano),
                                      .aoAprovarPlano = [] {},
                                      .galeria = faixaDeExemplo(u"app"_s)}),
                               1, 0);
                  g->addWidget(legenda(u"plano sem ações"_s, c), 2, 0);
                  g->addWidget(vista({.mensagem = mensagem(u"plano"_s, plano)}), 3, 0);
                  g->addWidget(legenda(u"produto novo com ações"_s, c), 0, 1);
                  g->addWidget(vista({.mensagem = mensagem(u"projeto"_s, u"Loja de bolos"_s),
                                      .aoAbrirProjeto = [] {},
                                      .aoContinuarAqui = [] {}},
                                     520),
                               1, 1);
                  g->addWidget(legenda(u"produto novo sem ações"_s, c), 2, 1);
                  g->addWidget(vista({.mensagem = mensagem(u"projeto"_s, u"Loja de bolos"_s)}, 520),
                               3, 1);
              }});
    q.append({u"mensagem_resposta"_s, [](QGridLayout* g, const Cores&) {
                  // The text repeats the two text steps below, word for word and in order, then
                  // adds the gallery mark. Change a sentence here and its step must change with
                  // it.
                  Mensagem m = mensagem(u"ia"_s, u"Vou montar a tela inicial com o cardápio.\n\n"
                                                 u"Pronto! Escolha um estilo abaixo.\n\n"
                                                 u"[[modelos:app]]"_s);
                  Passo t1 =
                      passo(TipoPasso::texto, u"Vou montar a tela inicial com o cardápio."_s);
                  Passo w = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s, true);
                  // This "t1" is a tool id held as a string, and has nothing to do with the
                  // variable `t1` above.
                  w.ferramenta = u"t1"_s;
                  w.mais = 30;
                  Passo t2 = passo(TipoPasso::texto, u"Pronto! Escolha um estilo abaixo."_s);
                  // Text steps and work steps alternate: thinking, first sentence, read, edit,
                  // build, second sentence. The answer so has work both before and between its
                  // pieces of text.
                  m.passos = {passo(TipoPasso::pensando, u"Ler o app primeiro."_s),       t1,
                              passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s, true), w,
                              passo(TipoPasso::build, u"npm run build"_s, {}, true),      t2};
                  // The same message also carries an error, so the picture covers a complete
                  // answer and a failure notice together.
                  m.erro = u"creditos"_s;
                  // The function itself is passed, not a widget, so the strip is made when the
                  // message asks for one and with the family it asks for.
                  g->addWidget(vista({.mensagem = m, .galeriaSolta = faixaDeExemplo}), 0, 0);
              }});
    q.append({u"barra_trabalho"_s, [](QGridLayout* g, const Cores& c) {
                  // Counted back from the real clock when the picture is mounted: 125 seconds, so
                  // the bar starts at 2 min 5 s whatever the hour.
                  const QDateTime desde = QDateTime::currentDateTime().addSecs(-125);
                  // Three cases for the bar: no step at all, a thought too long for one line, and
                  // a step with a file. The empty optional is a case of its own, not a step with
                  // empty text.
                  const QList<std::pair<QString, std::optional<Passo>>> estados{
                      {u"sem passo"_s, std::nullopt},
                      {u"pensando"_s,
                       passo(TipoPasso::pensando, u"A pessoa quer um cardápio com fotos e o botão "
                                                  u"do WhatsApp no topo; vou ler o app antes de "
                                                  u"mexer em qualquer arquivo."_s)},
                      {u"escrevendo"_s, passo(TipoPasso::escrevendo, u"w"_s, u"src/App.tsx"_s)},
                  };
                  // Two rows per state: state 2 puts its caption on row 4 and its bar on row 5.
                  for (int i = 0; i < estados.size(); ++i) {
                      g->addWidget(legenda(estados[i].first, c), 2 * i, 0);
                      auto* b = new BarraTrabalho(
                          {.passo = estados[i].second, .desde = desde, .aoParar = [] {}});
                      b->setFixedWidth(620);
                      g->addWidget(b, 2 * i + 1, 0);
                  }
              }});
    q.append(
        {u"medidor_de_contexto"_s, [](QGridLayout* g, const Cores& c) {
             g->addWidget(legenda(u"50 %"_s, c), 0, 0);
             // The caption is the third number over the second: 100000 of 200000 is 50 %, and
             // below, 170000 of 200000 is 85 %. The first number is given here and absent there,
             // so both forms are drawn. Keep the captions in step when changing the figures.
             g->addWidget(new MedidorDeContexto(UsoDoContexto{136000, 200000, 100000}), 1, 0);
             g->addWidget(legenda(u"85 %"_s, c), 2, 0);
             g->addWidget(new MedidorDeContexto(UsoDoContexto{std::nullopt, 200000, 170000}), 3, 0);
         }});
});

} // namespace
