#include "main/telas_do_roteador.h"

#include "ui/controle.h"
#include "ui/tema.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

TelasDoRoteador::Fabrica provisoria(const QString& nome) {
    return [nome](const QString& chave) { return new TelaProvisoria(nome, chave); };
}

// A stand-in shell: the screen fills it.
class CascaProvisoria : public QWidget {
public:
    explicit CascaProvisoria(QWidget* tela) {
        setObjectName(u"Casca"_s);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(tela);
    }
};

} // namespace

// The one table to change when the real screens come in.
TelasDoRoteador::Fabrica TelasDoRoteador::fabrica(Rota rota) {
    switch (rota) {
    case Rota::inicio:
        return provisoria(u"TelaInicio"_s);
    case Rota::projetos:
        return provisoria(u"TelaProjetos"_s);
    case Rota::projeto:
        return provisoria(u"TelaProjeto"_s);
    case Rota::projetoDoSite:
        return provisoria(u"TelaProjetoDoSite"_s);
    case Rota::uso:
        return provisoria(u"TelaUso"_s);
    case Rota::maquina:
        return provisoria(u"TelaMaquina"_s);
    case Rota::lojas:
        return provisoria(u"TelaLojas"_s);
    case Rota::conta:
        return provisoria(u"TelaConta"_s);
    }
    return provisoria(u"TelaInicio"_s);
}

QWidget* TelasDoRoteador::casca(QWidget* tela) {
    return new CascaProvisoria(tela);
}

TelaProvisoria::TelaProvisoria(const QString& nome, const QString& chave, QWidget* pai)
    : QWidget(pai), m_chave(chave) {
    setObjectName(nome);
}

void TelaProvisoria::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.fundo);
    p.setPen(c.texto3);
    p.setFont(fonteDosControles(14, 500, true));
    p.drawText(rect(), Qt::AlignCenter,
               m_chave.isEmpty() ? objectName() : objectName() + u" · "_s + m_chave);
}
