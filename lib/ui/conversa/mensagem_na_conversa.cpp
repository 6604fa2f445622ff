/*
 * Draws one conversation message as a note, a request, a plan card, a project card or a reply, the
 * shape being picked from the message's role. The body is one child widget that _montar() throws
 * away and builds again, whereas a reply that stays a reply is updated in place by
 * _atualizarResposta(), so its views survive a streamed answer. Both read the message from _dados,
 * which definir() must fill first, and _visual and _cores record what the present body was built
 * for. The pointers to parts die with the body, so _limpar() resets them together. estado() and
 * restaurar() carry what the reader had unfolded from one widget to another.
 */
#include "ui/conversa/mensagem_na_conversa.h"

#include "nucleo/cores.h"
#include "nucleo/estilos.h"
#include "nucleo/fmt.h"
#include "nucleo/modelos.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/conversa/lista_passos.h"
#include "ui/conversa/texto_rico.h"
#include "ui/conversa/textos_da_conversa.h"
#include "ui/voz/legendas_da_camada.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using camada_orvi_detalhe::Fileira;

namespace {

// Not taken from the theme, so the project card keeps the same violet under every palette.
constexpr QRgb _violetaDoCartao = 0xFF7C5CFF;
constexpr int _entreAsPartes = 14;

// Changes one role on a copy of the label's own palette, so the other roles stay as they were. The
// colour is fixed from here on: a label made this way does not follow a change of theme by itself,
// which is why event() rebuilds.
void _pintarRotulo(QLabel* l, const QColor& cor) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
}

QLabel* _rotuloSimples(const QString& texto, const QFont& fonte, const QColor& cor, QWidget* pai,
                       bool quebrar = true) {
    auto* l = new QLabel(pai);
    // Set before the text: with QLabel's default of guessing the format, words that look like
    // markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(quebrar);
    l->setText(texto);
    l->setFont(fonte);
    _pintarRotulo(l, cor);
    return l;
}

// Plain text in a selectable text view with its own line height.
TextoDeBloco* _textoComLinhas(const QString& texto, qreal tamanho, qreal altura, const QColor& cor,
                              bool selecionavel, QWidget* pai) {
    auto* t = new TextoDeBloco(selecionavel, pai);
    QTextDocument* doc = t->document();
    doc->clear();
    // A QTextDocument has a margin of its own by default, which would push the text out of line
    // with the parts around it.
    doc->setDocumentMargin(0);
    QTextCursor c(doc);
    QTextBlockFormat bloco;
    // Whole pixels, so lines fall evenly: size 15 at 1.55 is 23.25 and gives 23, size 15 at 1.45
    // is 21.75 and gives 22.
    bloco.setLineHeight(std::round(tamanho * altura), QTextBlockFormat::FixedHeight);
    // Must come before the text goes in: insertText() starts a new block at each line break, and
    // the new block copies the format of the one the cursor is in. Set afterwards, the height
    // would reach a single block.
    c.setBlockFormat(bloco);
    QTextCharFormat formato;
    formato.setFont(fonteDosControles(tamanho));
    formato.setForeground(cor);
    c.insertText(texto, formato);
    // The document was filled behind the view's back, through a cursor, so the view is told to
    // measure again; mostrarMaisDoPedido() does the same after it appends.
    t->medirDeNovo();
    return t;
}

// Where the page of `texto` that starts at `de` ends: a request is shown whole up to the rich
// text's page, megabytes, and as many lines as that page's height holds; not between the halves
// of a surrogate pair.
qsizetype _fimDaPagina(const QString& texto, qsizetype de) {
    // Two limits apply and the nearer one wins: the count of characters here, then the count of
    // line breaks below. The result is an index into the whole text, not a length, and becomes the
    // `de` of the next page.
    qsizetype ate = std::min(texto.size(), de + TextoRico::porPagina);
    constexpr qsizetype linhasPorPagina = TextoRico::alturaPorPagina / 24;
    qsizetype linhas = 0;
    for (qsizetype i = texto.indexOf(u'\n', de); i >= 0 && i < ate; i = texto.indexOf(u'\n', i + 1))
        if (++linhas > linhasPorPagina) {
            // The page ends just after the break that goes over the limit, so that break belongs
            // to this page and the next one starts on a fresh line. Were the limit 2, "a\nb\nc\nd"
            // would end at 6, before the "d".
            ate = i + 1;
            break;
        }
    // Steps back one unit so that both halves go to the next page. At the very end of the text
    // there is no next page, so a lone half stays and the end can still be reached.
    if (ate < texto.size() && ate > de && texto.at(ate - 1).isHighSurrogate())
        --ate;
    return ate;
}

// Counted in what it says: the bytes of the text still folded away.
QString _rotuloDoResto(QStringView resto) {
    return T::x(u"texto_mostrar_mais"_s, {{u"tamanho"_s, Fmt::bytes(bytesEmUtf8(resto))}});
}

// A monochrome icon of a fixed size.
class _IconeDaMensagem : public QWidget {
public:
    _IconeDaMensagem(QIcon icone, QColor cor, qreal lado, QWidget* pai)
        : QWidget(pai), _icone(std::move(icone)), _cor(std::move(cor)), _lado(lado) {
        // Widgets have whole sizes, so a fractional side is rounded up and the icon, drawn at its
        // exact side, is not cut off.
        setFixedSize(int(std::ceil(lado)), int(std::ceil(lado)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        pintarIcone(p, _icone, QRectF(0, 0, _lado, _lado), _cor);
    }

private:
    QIcon _icone;
    QColor _cor;
    qreal _lado;
};

// A rounded box behind its children.
class _CaixaDaMensagem : public QWidget {
public:
    // The colours are copied in when the box is made, so a box of the old theme has to be
    // replaced, not repainted.
    _CaixaDaMensagem(QColor fundo, QColor borda, qreal raio, QWidget* pai)
        : QWidget(pai), _fundo(std::move(fundo)), _borda(std::move(borda)), _raio(raio) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        pintarCaixa(p, QRectF(rect()), _raio, _fundo, _borda, 1);
    }

private:
    QColor _fundo;
    QColor _borda;
    qreal _raio;
};

// The person's initial in a small circle.
class _AvatarDoPedido : public QWidget {
public:
    _AvatarDoPedido(QString inicial, QWidget* pai) : QWidget(pai), _inicial(std::move(inicial)) {
        setFixedSize(24, 24);
        setFont(fonteDosControles(11, 600));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.linha, 1));
        p.setBrush(c.fundoElevado);
        // Half a pixel in on each side: the 1 px pen is centred on the outline, so at 0.5 it
        // covers 0 to 1 and the ring stays sharp and inside the 24 px square.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(c.texto);
        p.drawText(rect(), Qt::AlignCenter, _inicial);
    }

private:
    QString _inicial;
};

// Turns the codes stored as a note's text into words. Exact codes and the approved-plan prefix
// come first, then whatever textoDoModelo() recognises; any other text is shown as it is. What
// follows the colon of "plano_aprovado:" is left out of the note.
QString _palavrasDaNota(const QString& texto) {
    if (texto == u"iniciar"_s)
        return T::x(u"sis_iniciar"_s);
    if (texto.startsWith(u"plano_aprovado:"_s))
        return T::x(u"sis_plano_aprovado"_s);
    if (texto == u"plano_recusado"_s)
        return T::x(u"sis_plano_recusado"_s);
    if (const std::optional<QString> modelo = textoDoModelo(texto))
        return *modelo;
    return texto;
}

QFont _fonteDoCabecalho() {
    QFont f = fonteDosControles(10.5, 400, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

} // namespace

MensagemNaConversa::MensagemNaConversa(Dados dados, QWidget* pai)
    : QWidget(pai), _dados(std::move(dados)) {
    // It paints nothing of its own: growing at its end (a streamed reply) repaints only what
    // shows of the new part, not every view in sight above it.
    setAttribute(Qt::WA_StaticContents);
    _coluna = new QVBoxLayout(this);
    _coluna->setContentsMargins(0, 0, 0, 0);
    _coluna->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Taken before _montar(), whose call to _limpar() makes the gallery a hidden child of this
    // widget. It is thus owned here from the first build on, even when the message is not a plan.
    if (_dados.galeria)
        _galeria = _dados.galeria;
    _montar();
}

// The fallback is the reply, which takes unknown roles and also a plan whose text is still blank.
// Once such a plan gets its first visible character the answer changes to the card, and definir()
// sees that and rebuilds.
VisualDaMensagem MensagemNaConversa::visualDe(const Mensagem& m) {
    if (m.papel == u"sistema"_s)
        return VisualDaMensagem::nota;
    if (m.papel == u"usuario"_s)
        return VisualDaMensagem::pedido;
    // Through a view: a reply of megabytes is not copied to be looked at.
    if (m.papel == u"plano"_s && !QStringView(m.texto).trimmed().isEmpty())
        return VisualDaMensagem::plano;
    if (m.papel == u"projeto"_s)
        return VisualDaMensagem::projeto;
    return VisualDaMensagem::resposta;
}

// Gives the message new content. An equal message with the same live flag costs a comparison and
// touches no widget.
void MensagemNaConversa::definir(const Mensagem& mensagem, bool aoVivo) {
    if (mensagem == _dados.mensagem && aoVivo == _dados.aoVivo)
        return;
    // _visual is the shape now built, not the one the stored message asks for; it changes in
    // _montar() alone.
    const bool mesmoVisual = visualDe(mensagem) == _visual;
    _dados.mensagem = mensagem;
    _dados.aoVivo = aoVivo;
    // The other shapes have no update path, so any change to them, such as a request leaving the
    // queue, rebuilds the body.
    if (mesmoVisual && _visual == VisualDaMensagem::resposta)
        _atualizarResposta();
    else
        _montar();
}

// Parts that are not there leave their fields at the defaults, so the result can be given to
// restaurar() whatever the shape.
MensagemNaConversa::Estado MensagemNaConversa::estado() const {
    Estado e;
    if (_listaPassos) {
        e.passosAbertos = _listaPassos->aberto();
        e.passosMostrados = _listaPassos->mostrados();
    }
    // The opening of a reply and the text of a plan card share one field: _limpar() clears both
    // pointers and a build makes at most one of them.
    if (TextoRico* texto = _inicio ? _inicio : _textoRicoDoCartao)
        e.textoAte = texto->mostradoAte();
    if (_fim)
        e.fimAte = _fim->mostradoAte();
    e.pedidoAte = _pedidoAte;
    return e;
}

// The saved positions are goals to reach, not exact places: pages are added until each view shows
// at least as much as before, or has no more to show.
void MensagemNaConversa::restaurar(const Estado& e) {
    const auto mostrar = [](TextoRico* texto, qsizetype ate) {
        while (texto && texto->mostradoAte() < ate && texto->dobrado())
            texto->mostrarMais();
    };
    mostrar(_inicio ? _inicio : _textoRicoDoCartao, e.textoAte);
    mostrar(_fim, e.fimAte);
    // Ends even if the text is now shorter than the saved position, because mostrarMaisDoPedido()
    // clears _maisDoPedido when it reaches the end.
    while (_maisDoPedido && _pedidoAte < e.pedidoAte)
        mostrarMaisDoPedido();
    if (_listaPassos) {
        // Folded first: the rows of more steps are then built only when unfolded.
        if (_listaPassos->aberto() != e.passosAbertos)
            _listaPassos->alternar();
        // The second condition stops the loop when a call adds nothing. With 250 saved but 180
        // steps now, the count goes from 100 to 180, the next call leaves it at 180, and the loop
        // ends instead of running forever.
        for (qsizetype antes = -1;
             _listaPassos->mostrados() < e.passosMostrados && _listaPassos->mostrados() != antes;) {
            antes = _listaPassos->mostrados();
            _listaPassos->mostrarAnteriores();
        }
    }
}

void MensagemNaConversa::_limpar() {
    // The plan card's gallery belongs to the caller's choice, not to one build: keep it.
    if (_galeria) {
        // Must happen before the body is deleted: inside a plan card the gallery is a descendant
        // of _corpo and would be destroyed with it.
        _galeria->hide();
        _galeria->setParent(this);
    }
    // Takes all the widgets built for the message along and leaves _coluna by itself. The pointers
    // below then dangle until they are cleared, so a new part kept in a member needs its reset
    // here too.
    delete _corpo;
    _corpo = nullptr;
    _textoDaNota = nullptr;
    _avatar = nullptr;
    _chips.clear();
    _textoDoPedido = nullptr;
    _maisDoPedido = nullptr;
    _pedidoAte = 0;
    _linhaDaFila = nullptr;
    _cartao = nullptr;
    _cabecalho = nullptr;
    _textoRicoDoCartao = nullptr;
    _textoDoProjeto = nullptr;
    _botaoPrincipal = nullptr;
    _botaoSecundario = nullptr;
    _layoutDaResposta = nullptr;
    _inicio = nullptr;
    _caixaDeErro = nullptr;
    _textoDoErro = nullptr;
    _listaPassos = nullptr;
    _fim = nullptr;
    _faixa = nullptr;
    // The strip went with the body. Were its family still remembered, _atualizarResposta() would
    // find it unchanged and not make the strip again.
    _familiaDaFaixa.reset();
}

// Builds the body from nothing out of _dados, for the first time or in place of the old one.
void MensagemNaConversa::_montar() {
    ManterFoco foco(this);
    _limpar();
    const Cores& c = Tema::de(this);
    // Kept as an address: event() tells a change of theme by comparing pointers, not colours.
    _cores = &c;
    _visual = visualDe(_dados.mensagem);
    _corpo = new QWidget(this);
    _corpo->setAttribute(Qt::WA_StaticContents);
    _coluna->addWidget(_corpo);
    switch (_visual) {
    case VisualDaMensagem::nota:
        _montarNota(c);
        break;
    case VisualDaMensagem::pedido:
        _montarPedido(c);
        break;
    case VisualDaMensagem::plano:
        _montarPlano(c);
        break;
    case VisualDaMensagem::projeto:
        _montarProjeto(c);
        break;
    case VisualDaMensagem::resposta:
        _montarResposta(c);
        break;
    }
    updateGeometry();
}

void MensagemNaConversa::_montarNota(const Cores& c) {
    auto* fila = new QHBoxLayout(_corpo);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(8);
    auto* casa = new QVBoxLayout;
    // The icon sits in a column of its own with a stretch below it, so it stays beside the first
    // line when the text wraps; the 4 px bring the small icon down to that line.
    casa->setContentsMargins(0, 4, 0, 0);
    casa->addWidget(new _IconeDaMensagem(Icones::play(), c.texto2, 11, _corpo));
    casa->addStretch();
    fila->addLayout(casa);
    _textoDaNota = _rotuloSimples(_palavrasDaNota(_dados.mensagem.texto), fonteDosControles(13),
                                  c.texto2, _corpo);
    fila->addWidget(_textoDaNota, 1);
}

void MensagemNaConversa::_montarPedido(const Cores& c) {
    const Mensagem& m = _dados.mensagem;
    auto* fila = new QHBoxLayout(_corpo);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(10);
    const std::optional<Conta>& conta = SessaoApp::eu().conta();
    _inicial = conta ? conta->inicial() : u"?"_s;
    _avatar = new _AvatarDoPedido(_inicial, _corpo);
    auto* casa = new QVBoxLayout;
    casa->addWidget(_avatar);
    casa->addStretch();
    fila->addLayout(casa);

    auto* coluna = new QVBoxLayout;
    coluna->setSpacing(6);
    if (!m.anexos.isEmpty()) {
        auto* fileira = new Fileira(6);
        fileira->definirAlinhamento(Qt::AlignLeft);
        for (const QString& caminho : m.anexos) {
            auto* chip = new _ArquivoDaBolha(Anexo(caminho), _corpo);
            fileira->addWidget(chip);
            _chips.append(chip);
        }
        coluna->addLayout(fileira);
    }
    // A request of megabytes (a pasted file) shows whole, laid out where it is drawn; one far
    // beyond that, a page at a time.
    _pedidoAte = _fimDaPagina(m.texto, 0);
    // The colour shows whether the request is still queued. Pages added later take it from the
    // text already there.
    _textoDoPedido = _textoComLinhas(m.texto.left(_pedidoAte), 15, 1.55,
                                     m.naFila ? c.texto2 : c.texto, true, _corpo);
    coluna->addWidget(_textoDoPedido);
    if (_pedidoAte < m.texto.size()) {
        _maisDoPedido = new Botao({.texto = _rotuloDoResto(QStringView(m.texto).mid(_pedidoAte)),
                                   .aoTocar = [this] { mostrarMaisDoPedido(); },
                                   .tipo = TipoBotao::contorno,
                                   .compacto = true},
                                  _corpo);
        _maisDoPedido->setObjectName(u"maisDoPedido"_s);
        coluna->addWidget(_maisDoPedido, 0, Qt::AlignLeft);
    }
    if (m.naFila) {
        _linhaDaFila = new QWidget(_corpo);
        auto* l = new QHBoxLayout(_linhaDaFila);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(5);
        l->addWidget(new _IconeDaMensagem(Icones::relogio(), c.texto3, 11, _linhaDaFila));
        l->addWidget(_rotuloSimples(T::x(u"conversa_na_fila"_s), fonteDosControles(10.5, 400, true),
                                    c.texto3, _linhaDaFila, false));
        l->addStretch();
        coluna->addWidget(_linhaDaFila);
    }
    fila->addLayout(coluna, 1);
}

// Appends the next page to the text, for the button and for restaurar(). It does nothing for other
// shapes or once the whole request shows.
void MensagemNaConversa::mostrarMaisDoPedido() {
    const QString& texto = _dados.mensagem.texto;
    if (!_textoDoPedido || !_maisDoPedido || _pedidoAte >= texto.size())
        return;
    const qsizetype ate = _fimDaPagina(texto, _pedidoAte);
    QTextCursor c(_textoDoPedido->document());
    c.movePosition(QTextCursor::End);
    // No format is passed: the text takes the font and colour at the cursor, and new lines copy
    // the block's fixed height, so the join between two pages does not show.
    c.insertText(texto.mid(_pedidoAte, ate - _pedidoAte));
    _pedidoAte = ate;
    _textoDoPedido->medirDeNovo();
    if (_pedidoAte >= texto.size()) {
        // The button goes once the whole text shows; the focus stays in the text.
        if (_maisDoPedido->hasFocus())
            _textoDoPedido->setFocus();
        // Hidden at once because the deletion waits for the event loop. It has to wait: this runs
        // inside the button's own click handler, and deleting the button here would destroy it
        // while it is still in use.
        _maisDoPedido->hide();
        _maisDoPedido->deleteLater();
        _maisDoPedido = nullptr;
    } else {
        // The label is worked out again from what is left, and its width may change with it, hence
        // the new geometry.
        _maisDoPedido->setText(_rotuloDoResto(QStringView(texto).mid(_pedidoAte)));
        _maisDoPedido->updateGeometry();
    }
}

// Returns the row for the caller to place, and also sets _cabecalho to its label.
QWidget* MensagemNaConversa::_cabecalhoDeCartao(const QIcon& icone, const QColor& corDoIcone,
                                                const QString& chave, const Cores& c,
                                                QWidget* pai) {
    auto* linha = new QWidget(pai);
    auto* l = new QHBoxLayout(linha);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(7);
    l->addWidget(new _IconeDaMensagem(icone, corDoIcone, 13, linha));
    _cabecalho = _rotuloSimples(T::x(chave).toUpper(), _fonteDoCabecalho(), c.texto2, linha, false);
    l->addWidget(_cabecalho);
    l->addStretch();
    return linha;
}

void MensagemNaConversa::_montarPlano(const Cores& c) {
    auto* externo = new QVBoxLayout(_corpo);
    externo->setContentsMargins(0, 0, 0, 0);
    _cartao = new _CaixaDaMensagem(c.fundoElevado, c.linha, 14, _corpo);
    externo->addWidget(_cartao);
    auto* coluna = new QVBoxLayout(_cartao);
    coluna->setContentsMargins(16, 14, 16, 16);
    coluna->setSpacing(10);
    coluna->addWidget(
        _cabecalhoDeCartao(Icones::prancheta(), c.texto2, u"plano_titulo"_s, c, _cartao));
    _textoRicoDoCartao = new TextoRico(_dados.mensagem.texto, 14.5, _cartao);
    coluna->addWidget(_textoRicoDoCartao);
    coluna->addStretch();
    // One handler is enough to show the gallery and both buttons. With neither, the card is just
    // for reading and the gallery stays hidden under this widget, where _limpar() put it.
    if (!_dados.aoAprovarPlano && !_dados.aoAlterarPlano)
        return;
    if (_galeria) {
        _galeria->setParent(_cartao);
        coluna->addWidget(_galeria);
        // Needed because _limpar() hid it explicitly, and a widget hidden that way does not appear
        // along with its parent.
        _galeria->show();
    }
    auto* fileira = new Fileira(10);
    fileira->definirAlinhamento(Qt::AlignLeft);
    _botaoPrincipal = new Botao({.texto = T::x(u"plano_aprovar"_s),
                                 .aoTocar = _dados.aoAprovarPlano,
                                 .tipo = TipoBotao::primario,
                                 .icone = Icones::marcado(),
                                 .compacto = true},
                                _cartao);
    _botaoSecundario = new Botao({.texto = T::x(u"plano_alterar"_s),
                                  .aoTocar = _dados.aoAlterarPlano,
                                  .tipo = TipoBotao::fantasma,
                                  .compacto = true},
                                 _cartao);
    _botaoPrincipal->setObjectName(u"aprovarPlano"_s);
    _botaoSecundario->setObjectName(u"alterarPlano"_s);
    fileira->addWidget(_botaoPrincipal);
    fileira->addWidget(_botaoSecundario);
    fileira->addWidget(
        _rotuloSimples(T::x(u"plano_nota"_s), fonteDosControles(13), c.texto2, _cartao, false));
    coluna->addLayout(fileira);
}

void MensagemNaConversa::_montarProjeto(const Cores& c) {
    auto* externo = new QVBoxLayout(_corpo);
    externo->setContentsMargins(0, 0, 0, 0);
    const QColor violeta = QColor::fromRgba(_violetaDoCartao);
    _cartao = new _CaixaDaMensagem(c.fundoElevado, comOpacidade(violeta, 0.35), 14, _corpo);
    externo->addWidget(_cartao);
    auto* coluna = new QVBoxLayout(_cartao);
    coluna->setContentsMargins(16, 14, 16, 16);
    coluna->setSpacing(10);
    coluna->addWidget(
        _cabecalhoDeCartao(Icones::foguete(), violeta, u"projeto_card"_s, c, _cartao));
    _textoDoProjeto = _textoComLinhas(_dados.mensagem.texto, 15, 1.45, c.texto, true, _cartao);
    coluna->addWidget(_textoDoProjeto);
    coluna->addWidget(
        _rotuloSimples(T::x(u"projeto_card_nota"_s), fonteDosControles(13), c.texto2, _cartao));
    coluna->addStretch();
    // As on the plan card, either handler brings both buttons; with neither, the card ends at its
    // note.
    if (!_dados.aoAbrirProjeto && !_dados.aoContinuarAqui)
        return;
    auto* fileira = new Fileira(10);
    fileira->definirAlinhamento(Qt::AlignLeft);
    _botaoPrincipal = new Botao({.texto = T::x(u"projeto_abrir"_s),
                                 .aoTocar = _dados.aoAbrirProjeto,
                                 .tipo = TipoBotao::primario,
                                 .icone = Icones::foguete(),
                                 .compacto = true},
                                _cartao);
    _botaoSecundario = new Botao({.texto = T::x(u"projeto_continuar"_s),
                                  .aoTocar = _dados.aoContinuarAqui,
                                  .tipo = TipoBotao::fantasma,
                                  .icone = Icones::retorno(),
                                  .compacto = true},
                                 _cartao);
    _botaoPrincipal->setObjectName(u"abrirProjeto"_s);
    _botaoSecundario->setObjectName(u"continuarAqui"_s);
    fileira->addWidget(_botaoPrincipal);
    fileira->addWidget(_botaoSecundario);
    coluna->addLayout(fileira);
}

// Makes an empty column and lets the update fill it. The views were cleared by _limpar(), so the
// first update creates those it needs.
void MensagemNaConversa::_montarResposta(const Cores&) {
    _layoutDaResposta = new QVBoxLayout(_corpo);
    _layoutDaResposta->setContentsMargins(0, 0, 0, 0);
    _layoutDaResposta->setSpacing(0);
    _atualizarResposta();
}

// Brings the reply's views in line with the message. The order from top to bottom is opening text,
// error, steps, closing text, strip; parts may first appear in any order, so each insertion works
// out its place from those already there.
void MensagemNaConversa::_atualizarResposta() {
    const Cores& c = Tema::de(this);
    const Mensagem& m = _dados.mensagem;
    // The marker is taken out before the text is split, so it does not show as words; it decides
    // the strip further down.
    const std::optional<QString> marcador = Estilos::marcadorDeModelos(m.texto);
    const QString texto = marcador ? Estilos::semMarcadorDeModelos(m.texto) : m.texto;
    const PartesDaFala partes = partesDaFala(texto, m.passos);
    // The gaps are laid again at the end; without them, each part's index is its order.
    for (int i = _layoutDaResposta->count() - 1; i >= 0; --i)
        if (QSpacerItem* espaco = _layoutDaResposta->itemAt(i)->spacerItem()) {
            _layoutDaResposta->takeAt(i);
            delete espaco;
        }

    // Each part is made the first time it shows and kept (hidden) afterwards, so a streamed
    // answer only tells its views what changed.
    const bool comInicio = !QStringView(partes.inicio).trimmed().isEmpty();
    if (comInicio && !_inicio) {
        _inicio = new TextoRico(QString(), 14.5, _corpo);
        _layoutDaResposta->insertWidget(0, _inicio);
    }
    if (_inicio) {
        // A hidden view is emptied too, so it holds no text of an earlier state.
        _inicio->definirTexto(comInicio ? partes.inicio : QString());
        _inicio->setVisible(comInicio);
    }

    if (m.erro) {
        if (!_caixaDeErro) {
            _caixaDeErro =
                new _CaixaDaMensagem(c.vermelhoSuave, comOpacidade(c.vermelho, 0.3), 11, _corpo);
            auto* l = new QHBoxLayout(_caixaDeErro);
            l->setContentsMargins(12, 10, 12, 10);
            l->setSpacing(8);
            auto* casa = new QVBoxLayout;
            casa->setContentsMargins(0, 1, 0, 0);
            casa->addWidget(new _IconeDaMensagem(Icones::erro(), c.vermelho, 16, _caixaDeErro));
            casa->addStretch();
            l->addLayout(casa);
            _textoDoErro =
                _rotuloSimples(QString(), fonteDosControles(13.5), c.vermelho, _caixaDeErro);
            l->addWidget(_textoDoErro, 1);
            // Right after the opening text, which holds index 0 even while hidden. If the opening
            // text comes later, its own insertion at 0 pushes the box down.
            _layoutDaResposta->insertWidget(_inicio ? 1 : 0, _caixaDeErro);
        }
        _textoDoErro->setText(::textoDoErro(*m.erro));
    }
    if (_caixaDeErro)
        _caixaDeErro->setVisible(m.erro.has_value());

    if (!partes.passos.isEmpty() && !_listaPassos) {
        _listaPassos = new ListaPassos(partes.passos, _dados.aoVivo, _corpo);
        // Before the closing text if there is one, else before the strip, else at the end. A
        // hidden closing text still has its index and still marks the place.
        const int onde = _fim     ? _layoutDaResposta->indexOf(_fim)
                         : _faixa ? _layoutDaResposta->indexOf(_faixa)
                                  : _layoutDaResposta->count();
        _layoutDaResposta->insertWidget(onde, _listaPassos);
    }
    if (_listaPassos) {
        _listaPassos->definir(partes.passos, _dados.aoVivo);
        _listaPassos->setVisible(!partes.passos.isEmpty());
    }

    const bool comFim = !QStringView(partes.fim).trimmed().isEmpty();
    if (comFim && !_fim) {
        _fim = new TextoRico(QString(), 14.5, _corpo);
        if (_faixa)
            _layoutDaResposta->insertWidget(_layoutDaResposta->indexOf(_faixa), _fim);
        else
            _layoutDaResposta->addWidget(_fim);
    }
    if (_fim) {
        _fim->definirTexto(comFim ? partes.fim : QString());
        _fim->setVisible(comFim);
    }

    // The strip is built once per family: a streamed answer repeats its marker every update.
    std::optional<std::optional<QString>> familia;
    if (marcador)
        familia = marcador->isEmpty() ? std::optional<QString>() : marcador;
    if (familia != _familiaDaFaixa) {
        delete _faixa;
        _faixa = nullptr;
        if (familia && _dados.galeriaSolta) {
            _faixa = _dados.galeriaSolta(*familia);
            if (_faixa) {
                _faixa->setParent(_corpo);
                _layoutDaResposta->addWidget(_faixa);
            }
        }
        // Remembered even when no strip was made, so a factory that returned null is not asked
        // again at each update.
        _familiaDaFaixa = familia;
    }

    // The gaps: 14 px between the parts shown, 10 px above the error box.
    bool algoAcima = false;
    for (int i = 0; i < _layoutDaResposta->count(); ++i) {
        QWidget* w = _layoutDaResposta->itemAt(i)->widget();
        // isHidden() rather than isVisible(): before the message itself is on screen none of its
        // parts is visible, yet those meant to show need their gaps.
        if (!w || w->isHidden())
            continue;
        // The gap takes index i and pushes the widget to i + 1; i++ follows it, so the widget is
        // not met twice. Three shown parts at 0, 1 and 2 end up at 0, 2 and 4 with gaps at 1 and
        // 3.
        if (algoAcima)
            _layoutDaResposta->insertSpacing(i++, w == _caixaDeErro ? 10 : _entreAsPartes);
        algoAcima = true;
    }
    updateGeometry();
}

bool MensagemNaConversa::event(QEvent* e) {
    if (temaPodeTerMudado(e) && _cores && &Tema::de(this) != _cores) {
        // Stored before the work below, so a similar event that arrives during it finds the theme
        // unchanged and does not start the work again.
        _cores = &Tema::de(this);
        if (_visual == VisualDaMensagem::resposta) {
            // The text, steps and strip follow the palette themselves; the error box is
            // painted in colours of its own.
            delete _caixaDeErro;
            _caixaDeErro = nullptr;
            _textoDoErro = nullptr;
            _atualizarResposta();
            // A text shown before the message sat under its palette holder was polished with
            // the default palette and gets no second polish: tell it.
            EventoDeTema aviso(*_cores);
            // sendEvent() delivers before it returns, so one event on the stack serves both views.
            for (TextoRico* texto : {_inicio, _fim})
                if (texto)
                    QCoreApplication::sendEvent(texto, &aviso);
        } else {
            // These shapes hold colours fixed at build time in labels, text formats and boxes, so
            // they are built again with the new ones.
            _montar();
        }
    }
    return QWidget::event(e);
}
