
ALTER TABLE applications ADD COLUMN rejected_at TEXT NULL;
