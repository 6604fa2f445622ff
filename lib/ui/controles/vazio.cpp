/*
 * Builds two centred placeholders for a view: one for having nothing to show, one for an error
 * with a retry button. Both constructors fill a column made by the same helper and finish by
 * styling their labels from the palette in force. Later events that may mean another palette run
 * that styling again, while the icon looks its colour up whenever it paints.
 */
#include "ui/controles/vazio.h"

#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kLarguraMaximaDoVazio = 420;

// An icon drawn in one palette colour, optionally in the 46-unit raised box of the empty state.
class _IconeDoVazio : public QWidget {
public:
    using Cor = QColor Cores::*;
    // `cor` names a palette field, not a colour, so the icon can follow a change of palette
    // without being told a new value.
    _IconeDoVazio(QIcon icone, int lado, qreal tamanhoDoIcone, Cor cor, bool emCaixa)
        : m_icone(std::move(icone)), m_tamanho(tamanhoDoIcone), m_cor(cor), m_emCaixa(emCaixa) {
        setFixedSize(lado, lado);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_emCaixa)
            pintarCaixa(p, rect(), 12, c.fundoElevado, c.linha);
        // Half of what is left over goes on each side: an icon of 20 in a widget of 46 starts at
        // 13 and ends at 33.
        const QRectF alvo(QPointF(width() - m_tamanho, height() - m_tamanho) / 2,
                          QSizeF(m_tamanho, m_tamanho));
        pintarIcone(p, m_icone, alvo, c.*m_cor);
    }

private:
    QIcon m_icone;
    qreal m_tamanho;
    Cor m_cor;
    bool m_emCaixa;
};

// Plain text keeps markup in a message from being interpreted. The label has no parent until a
// layout takes it.
QLabel* _rotuloCentrado(const QString& texto) {
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setMaximumWidth(kLarguraMaximaDoVazio);
    // A line wrapped to the full width can end in a glyph whose ink runs past its advance
    // (tight letter spacing, an accent): a little room on each side keeps it unclipped.
    l->setContentsMargins(2, 0, 2, 0);
    return l;
}

// A column at most 420 units wide, centred in `dono`; its texts take its whole width.
QVBoxLayout* _colunaCentrada(QWidget* dono) {
    auto* externo = new QVBoxLayout(dono);
    externo->setContentsMargins(24, 24, 24, 24);
    externo->addStretch();
    auto* linha = new QHBoxLayout;
    auto* miolo = new QWidget;
    miolo->setMaximumWidth(kLarguraMaximaDoVazio);
    miolo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factors 1, 1000 and 1 give the column nearly all the width until it reaches its maximum;
    // the stretches then share the rest equally. In a view 800 wide, the margins leave 752, the
    // column takes 420 and each side gets about 166.
    linha->addStretch(1);
    linha->addWidget(miolo, 1000);
    linha->addStretch(1);
    externo->addLayout(linha);
    externo->addStretch();
    auto* coluna = new QVBoxLayout(miolo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(10);
    return coluna;
}
} // namespace

Vazio::Vazio(Dados dados, QWidget* pai) : QWidget(pai) {
    QVBoxLayout* coluna = _colunaCentrada(this);
    if (!dados.icone.isNull())
        coluna->addWidget(new _IconeDoVazio(dados.icone, 46, 20, &Cores::texto2, true), 0,
                          Qt::AlignHCenter);
    m_titulo = _rotuloCentrado(dados.titulo);
    m_texto = _rotuloCentrado(dados.texto);
    coluna->addWidget(m_titulo);
    coluna->addWidget(m_texto);
    if (dados.acao) {
        coluna->addSpacing(6);
        coluna->addWidget(dados.acao, 0, Qt::AlignHCenter);
    }
    // Must come after the labels exist, since it writes to them.
    lerTema();
}

void Vazio::lerTema() {
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    tipos[PapelDeTexto::tituloGrande].aplicar(m_titulo);
    // A copy, so the muted colour stays out of the shared type table.
    EstiloDeTexto corpo = tipos[PapelDeTexto::corpoMedio];
    corpo.cor = c.texto2;
    corpo.aplicar(m_texto);
}

bool Vazio::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QWidget::event(e);
}

CaixaErro::CaixaErro(Dados dados, QWidget* pai) : QWidget(pai) {
    QVBoxLayout* coluna = _colunaCentrada(this);
    coluna->addWidget(new _IconeDoVazio(Icones::erro(), 30, 28, &Cores::vermelho, false), 0,
                      Qt::AlignHCenter);
    m_mensagem = _rotuloCentrado(dados.mensagem);
    coluna->addWidget(m_mensagem);
    coluna->addSpacing(6);
    // The callback is moved out of `dados`, so it must not be read from there afterwards.
    coluna->addWidget(new Botao({.texto = T::x(QStringLiteral("tentar")),
                                 .aoTocar = std::move(dados.aoTentar),
                                 .tipo = TipoBotao::contorno,
                                 .icone = Icones::atualizar()}),
                      0, Qt::AlignHCenter);
    lerTema();
}

void CaixaErro::lerTema() {
    Tipografia::de(Tema::de(this))[PapelDeTexto::corpoMedio].aplicar(m_mensagem);
}

// The event goes on to QWidget whether or not the theme was read again.
bool CaixaErro::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QWidget::event(e);
}
