// What the main window remembers between uses: the masking choice, the last document of each
// kind, and the recent scripts under the log.
#include "Corvane.Dialogs.h"
#include "Corvane.MainForm.h"
#include "Corvane.RecentesPanel.h"
#include "Corvane.UserSettings.h"

namespace Corvane {

namespace {

// The kinds under which the two built-in boxes' last values are kept in the user's settings,
// beside the names of the documentos.ini documents that the panel's box remembers.
const QString CNFSe = QStringLiteral("NFSe");
const QString CNotaFiscal = QStringLiteral("NotaFiscal");

}  // namespace

void TCorvaneView::CriarLembrados() {
  // The recent scripts dock at the bottom of the log panel, 122 high; AtualizarRecentes hides the
  // strip while the list is empty.
  pnlRecentes = new TRecentesPanel(pnlLogIndex);
  static_cast<TAlignLayout*>(pnlLogIndex->layout())->AddAligned(pnlRecentes, TAlign::alBottom, 122, QMargins(1, 0, 1, 1));
  connect(pnlRecentes, &TRecentesPanel::Abrir, this,
          [this](const QString& aFileName) { RunGuarded(this, [&]() { AbrirVisualizador(aFileName); }); });
  connect(pnlRecentes, &TRecentesPanel::Reproduzir, this,
          [this](const QString& aFileName) { RunGuarded(this, [&]() { ReproduzirScript(aFileName); }); });

  // Remembered as soon as chosen; the numbers when an export of them is asked for.
  connect(chkMascarar, &QCheckBox::toggled, this, [](bool aChecked) { TUserSettings::SetMasking(aChecked); });
  // Only a non-empty trimmed text is stored, so clearing a box does not erase the value
  // remembered; the box's whole text, several numbers included, is kept as one value.
  const auto LKeep = [](const QString& aKind, const QLineEdit* aEdit) {
    const QString LValue = aEdit->text().trimmed();
    if (!LValue.isEmpty()) TUserSettings::SetLastDocument(aKind, {LValue});
  };
  connect(btnGerarScript, &QPushButton::clicked, this, [this, LKeep]() { LKeep(CNFSe, edtNFSID); });
  connect(btnGerarNotaFiscalScript, &QPushButton::clicked, this, [this, LKeep]() { LKeep(CNotaFiscal, edtNotaNum); });
  connect(btnGerarDocumento, &QPushButton::clicked, this, [this]() {
    const qsizetype LIndex = cbxDocumento->currentIndex();
    if (LIndex < 0 || LIndex >= FDocuments.size()) return;
    QStringList LValues;
    // Only as many boxes as the chosen document has keys are read; a group is remembered when any
    // box holds text, e.g. "" and "" is not saved, while "" and "7" is saved as {"", "7"}.
    for (qsizetype I = 0; I < edtChaves.size() && I < FDocuments[LIndex].Keys.size(); ++I)
      LValues << edtChaves[I]->text().trimmed();
    if (!LValues.join(QString()).isEmpty()) TUserSettings::SetLastDocument(FDocuments[LIndex].Name, LValues);
  });
  connect(cbxDocumento, &QComboBox::currentIndexChanged, this, [this](int aIndex) {
    if (aIndex >= 0 && aIndex < FDocuments.size()) TUserSettings::SetLastDocumentKind(FDocuments[aIndex].Name);
  });
}

void TCorvaneView::Lembrar() {
  {
    // The blocker keeps the restored value from firing toggled, which would write the same setting
    // back.
    const QSignalBlocker LBlocker(chkMascarar);
    chkMascarar->setChecked(TUserSettings::Masking());
  }
  // Only an empty box is filled, so a value already in it stays.
  if (edtNFSID->text().isEmpty()) edtNFSID->setText(TUserSettings::LastDocument(CNFSe).value(0));
  if (edtNotaNum->text().isEmpty()) edtNotaNum->setText(TUserSettings::LastDocument(CNotaFiscal).value(0));
  // The document last chosen, with the keys last typed for it.
  const QString LKind = TUserSettings::LastDocumentKind();
  for (qsizetype I = 0; I < FDocuments.size(); ++I)
    if (FDocuments[I].Name == LKind && cbxDocumento->currentIndex() != I) {
      // The blocker silences currentIndexChanged, so the stored kind is not written back and the
      // change handler is called directly, before the key boxes are filled below.
      const QSignalBlocker LBlocker(cbxDocumento);
      cbxDocumento->setCurrentIndex(int(I));
      cbxDocumentoChange();
    }
  // Also covers an empty list, where the current index is -1.
  if (cbxDocumento->currentIndex() >= 0 && cbxDocumento->currentIndex() < FDocuments.size()) {
    const QStringList LValues = TUserSettings::LastDocument(FDocuments[cbxDocumento->currentIndex()].Name);
    for (qsizetype I = 0; I < edtChaves.size() && I < LValues.size(); ++I)
      if (edtChaves[I]->text().isEmpty()) edtChaves[I]->setText(LValues[I]);
  }
  AtualizarRecentes();
}

void TCorvaneView::AtualizarRecentes() {
  // Does nothing before CriarLembrados has made the panel.
  if (!pnlRecentes) return;
  pnlRecentes->Atualizar();
  pnlRecentes->setVisible(pnlRecentes->lstRecentes->count() > 0);
  // The layout is run again so the log takes the space the panel frees or claims.
  pnlLogIndex->layout()->setGeometry(pnlLogIndex->rect());
}

}  // namespace Corvane
