
ALTER TABLE applications ADD COLUMN deleted_at TEXT;

CREATE INDEX idx_applications_deleted ON applications(deleted_at);
