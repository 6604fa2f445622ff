/*
 * Turns one LinhaUso into a row of icon, name, details and credits. The constructor works out the
 * texts once, from its own copy of the line, and _pintar then applies fonts and colours and draws
 * the icon; event calls _pintar again when the theme may have changed, so colours follow the
 * palette while the texts stay as built. TextoCortado reports no minimum width and cuts its text
 * when painting, which lets the layout squeeze name and details while the credits keep their size.
 */
#include "ui/recados/linha_extrato.h"

#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// ---- TextoCortado

TextoCortado::TextoCortado(QWidget* pai) : QLabel(pai) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Worked out from the current width at each call, so there is no cut text to refresh after a
// resize.
QString TextoCortado::visivel() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TextoCortado::minimumSizeHint() const {
    // As narrow as the row needs: the text is cut, never the neighbours.
    return {0, QLabel::minimumSizeHint().height()};
}

// Replaces QLabel's painting, which would draw the text uncut. Font and colour come from the label
// itself, so a style reaches the drawn text through those two.
void TextoCortado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), visivel());
}

// ---- LinhaExtrato

QIcon LinhaExtrato::iconeDe(const LinhaUso& l) {
    // Machine time is tested first and gets the chip whatever the origin says.
    if (l.eComputacao())
        return Icones::chip();
    return l.origem == u"chave"_s ? Icones::laptop() : Icones::nuvem();
}

QString LinhaExtrato::nomeDe(const LinhaUso& l) {
    // The most specific name wins: a line with both a project and a key shows the project, and the
    // origin is named when it has neither.
    if (l.projeto)
        return *l.projeto;
    if (l.chave)
        return *l.chave;
    return T::x(l.origem == u"chave"_s ? u"uso_origem_app"_s : u"uso_origem_site"_s);
}

QString LinhaExtrato::detalhesDe(const LinhaUso& l) {
    QStringList partes;
    if (l.nivel)
        partes << T::x(u"nivel_"_s + *l.nivel);
    // Machine time without a duration falls through to the tokens, and a line with no tokens at
    // all adds no part. 12 in and 3 out read "12→3 tokens".
    if (l.eComputacao() && l.segundos)
        partes << T::x(u"uso_computacao"_s) + u' ' + Fmt::duracaoCurta(*l.segundos);
    else if (l.tokEntrada + l.tokSaida > 0)
        partes << Fmt::inteiro(l.tokEntrada) + u"→"_s + Fmt::inteiro(l.tokSaida) + u" tokens"_s;
    partes << Fmt::dataHora(l.criado);
    return partes.join(u"  ·  "_s);
}

LinhaExtrato::LinhaExtrato(LinhaUso linha, QWidget* pai)
    : QWidget(pai), m_linha(std::move(linha)), m_icone(new QLabel), m_nome(new TextoCortado),
      m_apagado(new Selo({.texto = T::x(u"proj_apagado"_s), .cor = CorSelo::neutro})),
      m_detalhes(new TextoCortado), m_creditos(new QLabel) {
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 10, 0, 10);
    fila->setSpacing(12);
    m_icone->setFixedSize(tamanhoDoIcone, tamanhoDoIcone);
    fila->addWidget(m_icone, 0, Qt::AlignVCenter);

    auto* meio = new QVBoxLayout;
    meio->setSpacing(3);
    auto* linhaDoNome = new QHBoxLayout;
    linhaDoNome->setSpacing(8);
    m_nome->setText(nomeDe(m_linha));
    linhaDoNome->addWidget(m_nome);
    linhaDoNome->addWidget(m_apagado, 0, Qt::AlignVCenter);
    // The badge sits right after the name; the name takes only what it needs.
    linhaDoNome->addStretch(1);
    meio->addLayout(linhaDoNome);
    m_detalhes->setText(detalhesDe(m_linha));
    meio->addWidget(m_detalhes);
    // The stretch hands all spare width to the middle, which keeps the credits at the right edge.
    fila->addLayout(meio, 1);
    // Once it is a child: hidden while still without a parent, it would be made a window of its
    // own, which the layout then has to take back.
    m_apagado->setVisible(m_linha.projetoApagado);

    m_creditos->setTextFormat(Qt::PlainText);
    m_creditos->setText(Fmt::creditos(m_linha.creditosMilli));
    m_creditos->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_creditos->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fila->addWidget(m_creditos, 0, Qt::AlignVCenter);
    _pintar();
}

bool LinhaExtrato::event(QEvent* e) {
    // Built before it had its holder, or moved under another: the palette is read again.
    if (temaPodeTerMudado(e))
        _pintar();
    return QWidget::event(e);
}

void LinhaExtrato::_pintar() {
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    tipos[PapelDeTexto::tituloPequeno].aplicar(m_nome);
    // A copy of the shared style, so the changes stay within this row.
    EstiloDeTexto detalhes = tipos[PapelDeTexto::rotuloPequeno];
    detalhes.familia = u"Geist Mono"_s;
    detalhes.espacamento = 0;
    detalhes.cor = c.texto3;
    detalhes.aplicar(m_detalhes);
    EstiloDeTexto creditos = tipos[PapelDeTexto::rotuloGrande];
    creditos.familia = u"Geist Mono"_s;
    creditos.peso = 500;
    creditos.espacamento = 0;
    creditos.cor = c.texto;
    creditos.aplicar(m_creditos);

    // The pixmap is made in device pixels: at a scale of 2 it is 36 x 36 and still shows as 18 x
    // 18, sharp instead of enlarged.
    const qreal escala = devicePixelRatioF();
    QPixmap px(QSize(tamanhoDoIcone, tamanhoDoIcone) * escala);
    px.setDevicePixelRatio(escala);
    px.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&px);
        pintarIcone(p, iconeDe(m_linha), QRectF(0, 0, tamanhoDoIcone, tamanhoDoIcone), c.texto3);
    }
    m_icone->setPixmap(px);
}
