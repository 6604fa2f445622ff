#include "ui/controles/campo_texto.h"

#include "ui/controles/controle.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal kRaio = 11;

// The rounded fill and border around the line edit; the border follows the field's focus
// and error.
class _Moldura : public QWidget {
public:
    explicit _Moldura(const CampoTexto* campo, const bool* focado)
        : m_campo(campo), m_focado(focado) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool foco = *m_focado;
        QColor borda = foco ? c.destaque : c.linha;
        if (m_campo->temErro())
            borda = c.vermelho;
        pintarCaixa(p, rect(), kRaio, c.escuro ? c.fundoElevado : c.superficie, borda,
                    foco ? 1.6 : 1);
    }

private:
    const CampoTexto* m_campo;
    const bool* m_focado;
};
} // namespace

CampoTexto::CampoTexto(Dados dados, QWidget* pai) : QWidget(pai), m_dados(std::move(dados)) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(6);
    if (!m_dados.rotulo.isEmpty()) {
        m_rotulo = new QLabel(m_dados.rotulo);
        m_rotulo->setTextFormat(Qt::PlainText);
        coluna->addWidget(m_rotulo);
    }
    m_moldura = new _Moldura(this, &m_focado);
    auto* dentro = new QHBoxLayout(m_moldura);
    dentro->setContentsMargins(12, 0, 12, 0);
    m_linha = new QLineEdit(m_dados.texto);
    // The fill and the border are the frame's: the sheet makes the line edit's own panel
    // transparent (under the application's sheet its panel is drawn with the application's
    // base whatever its palette says, a second, square box inside the frame). The password
    // character is fixed, not the style's choice. The sheet carries no colour of the text: a
    // sheet with colours keeps the palette it first saw and puts it back whenever the
    // application's sheet is set again, as it is on each change of palette.
    m_linha->setFrame(false);
    m_linha->setStyleSheet(QStringLiteral(
        "QLineEdit { lineedit-password-character: 8226; background: transparent; }"));
    m_linha->setPlaceholderText(m_dados.dica);
    if (m_dados.senha)
        m_linha->setEchoMode(QLineEdit::Password);
    m_linha->setFont(m_dados.mono ? fonteDosControles(13, 400, true) : fonteDosControles(14.5));
    m_linha->installEventFilter(this);
    dentro->addWidget(m_linha);
    m_moldura->setFixedHeight(std::max(1, m_dados.linhas) * 22 + 20);
    coluna->addWidget(m_moldura);
    if (!m_dados.erro.isEmpty()) {
        m_erro = new QLabel(m_dados.erro);
        m_erro->setTextFormat(Qt::PlainText);
        m_erro->setWordWrap(true);
        coluna->addWidget(m_erro);
    }
    coluna->addStretch();
    setFocusProxy(m_linha);
    connect(m_linha, &QLineEdit::returnPressed, this, [this] {
        if (m_dados.aoEnviar) {
            auto acao = m_dados.aoEnviar;
            acao(m_linha->text());
        }
    });
    lerTema();
}

QString CampoTexto::texto() const {
    return m_linha->text();
}

void CampoTexto::lerTema() {
    const Cores& c = Tema::de(this);
    const Tipografia& tipos = Tipografia::de(c);
    if (m_rotulo)
        tipos[PapelDeTexto::tituloPequeno].aplicar(m_rotulo);
    if (m_erro) {
        EstiloDeTexto e = tipos[PapelDeTexto::corpoPequeno];
        e.cor = c.vermelho;
        e.aplicar(m_erro);
    }
    coresDaLinha();
}

void CampoTexto::coresDaLinha() {
    const Cores& c = Tema::de(this);
    // The colours go through the palette alone: a style sheet's `color` would also make the
    // hint that colour at half opacity, too faint on the light surface. The hint takes the
    // secondary text colour, which reads at 4.5:1 on the field's fill in either palette.
    QPalette p = m_linha->palette();
    p.setColor(QPalette::Text, c.texto);
    p.setColor(QPalette::PlaceholderText, c.texto2);
    if (p != m_linha->palette())
        m_linha->setPalette(p);
}

bool CampoTexto::event(QEvent* e) {
    if (temaPodeTerMudado(e))
        lerTema();
    return QWidget::event(e);
}

bool CampoTexto::eventFilter(QObject* alvo, QEvent* e) {
    if (alvo == m_linha && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        m_focado = e->type() == QEvent::FocusIn;
        m_moldura->update();
    } else if (alvo == m_linha &&
               (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange)) {
        // A new application style or sheet puts back the palette the line edit had when its
        // sheet was first applied, and polishing it under the application's sheet drops its
        // own palette for the application's (the hint in the faint colour). Setting the
        // colours again changes nothing when they hold.
        coresDaLinha();
    }
    return QWidget::eventFilter(alvo, e);
}

void CampoTexto::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_dados.autofoco && !m_jaMostrado)
        m_linha->setFocus(Qt::OtherFocusReason);
    m_jaMostrado = true;
}
